# The armv7a row of abis.txt, for configuring without a preset:
#   cmake -S . -B build/mine --toolchain cmake/toolchain-armv7a.cmake
set(LUMARIX_ABI armv7a)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
