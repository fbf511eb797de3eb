# Debian's arm-linux-gnueabihf cross compiler, pinned to ARMv7-A with hard
# float. Target libraries come from Debian multiarch (/usr/lib/arm-linux-gnueabihf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(LUMARIX_TRIPLET arm-linux-gnueabihf)
set(LUMARIX_ARCH_FLAGS "-march=armv7-a -mthumb -mfpu=vfpv3-d16 -mfloat-abi=hard")
# Silences GCC's notes on an ABI change of GCC 7; nothing here crosses it.
set(LUMARIX_ARCH_CXX_FLAGS "-Wno-psabi")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)
include(${CMAKE_CURRENT_LIST_DIR}/cross-multiarch.cmake)
set(LUMARIX_TARGET_JAVA_DEFAULT /usr/lib/jvm/java-17-openjdk-armhf/bin/java)
