# Shared part of the cross toolchain files: Debian's cross compilers use the
# host root as their sysroot, with the target's libraries under
# /usr/lib/${LUMARIX_TRIPLET}.
set(CMAKE_C_COMPILER ${LUMARIX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LUMARIX_TRIPLET}-g++)
set(CMAKE_C_FLAGS_INIT "${LUMARIX_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${LUMARIX_ARCH_FLAGS} ${LUMARIX_ARCH_CXX_FLAGS}")
set(CMAKE_LIBRARY_ARCHITECTURE ${LUMARIX_TRIPLET})
# Only the target's own .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${LUMARIX_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
