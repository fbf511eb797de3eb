# Cross toolchain for any ABI of abis.txt but the host's: Debian's cross
# compiler for its triplet, with the host root as sysroot and the target's
# libraries from Debian multiarch (/usr/lib/TRIPLET). The ABI comes from
# LUMARIX_ABI, set by a preset (-DLUMARIX_ABI=...) or by a shim such as
# toolchain-armv7a.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/abi.cmake)
if(NOT LUMARIX_ABI)
    message(FATAL_ERROR "cmake/toolchain.cmake needs -DLUMARIX_ABI=<abi>, or a toolchain-<abi>.cmake")
endif()
# try_compile projects read this file again: hand them the ABI.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMARIX_ABI)
lumarix_abi(${LUMARIX_ABI} abi)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${abi_PROCESSOR})
set(CMAKE_C_COMPILER ${abi_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${abi_TRIPLET}-g++)
set(CMAKE_C_FLAGS_INIT "${abi_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${abi_FLAGS}")
set(CMAKE_LIBRARY_ARCHITECTURE ${abi_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${abi_EMULATOR})
# Only the target's own .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${abi_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
