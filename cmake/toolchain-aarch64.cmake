# Debian's aarch64-linux-gnu cross compiler; libraries from Debian multiarch.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LUMARIX_TRIPLET aarch64-linux-gnu)
# No outline atomics: their helpers come from libgcc with a constructor of
# their own, and the library runs no code at load.
set(LUMARIX_ARCH_FLAGS "-march=armv8-a -mno-outline-atomics")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
include(${CMAKE_CURRENT_LIST_DIR}/cross-multiarch.cmake)
set(LUMARIX_TARGET_JAVA_DEFAULT /usr/lib/jvm/java-17-openjdk-arm64/bin/java)
