# The toolchain of any ABI of abis.txt, from its row: Debian's cross compiler
# (the compiler column) with the host root as sysroot and the target's
# libraries from Debian multiarch (/usr/lib/TRIPLET), or the host's own
# compilers where the row names none. The ABI comes from LUMARIX_ABI: the
# abi preset takes it from the environment (LUMARIX_ABI=armv7a cmake --preset
# abi), and without a preset it is a cache variable:
#   cmake -S . -B build/mine --toolchain cmake/toolchain.cmake -DLUMARIX_ABI=armv7a
include(${CMAKE_CURRENT_LIST_DIR}/abi.cmake)
if(NOT LUMARIX_ABI AND DEFINED ENV{LUMARIX_ABI})
    set(LUMARIX_ABI $ENV{LUMARIX_ABI})
endif()
if(NOT LUMARIX_ABI)
    lumarix_table_names(${LUMARIX_ABI_TABLE} known)
    list(JOIN known " " known)
    message(FATAL_ERROR "cmake/toolchain.cmake needs an ABI: LUMARIX_ABI=<abi> cmake --preset abi, "
        "or -DLUMARIX_ABI=<abi>; the ABIs are ${known}")
endif()
# try_compile projects read this file again: hand them the ABI.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMARIX_ABI)
lumarix_abi(${LUMARIX_ABI} abi)

set(CMAKE_C_FLAGS_INIT "${abi_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${abi_FLAGS}")
if(NOT abi_COMPILER)
    return()
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${abi_PROCESSOR})
set(CMAKE_C_COMPILER ${abi_COMPILER}-gcc)
set(CMAKE_CXX_COMPILER ${abi_COMPILER}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${abi_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${abi_EMULATOR})
# Only the target's own .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${abi_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
