# The aarch64 row of abis.txt, for configuring without a preset:
#   cmake -S . -B build/mine --toolchain cmake/toolchain-aarch64.cmake
set(LUMARIX_ABI aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
