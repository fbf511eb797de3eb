# lumarix_require_jdk (cmake/jdks.cmake) shown a release whose JDK JDK is
# not installed, or not the release's: it must stop the configure, naming it.
# usage: cmake -DJDK=N -P require-jdk.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/jdks.cmake)
set(LUMARIX_JDKS 17 99)
set(LUMARIX_JDK_HOME_17 /usr/lib/jvm/java-17-openjdk-amd64)
set(LUMARIX_JDK_HOME_99 ${CMAKE_CURRENT_LIST_DIR}/no-such-jdk-99)
set(LUMARIX_JDK_ARCH amd64)
set(LUMARIX_JDK_ROW "decoy | 99 | 17 99")
lumarix_require_jdk(${JDK})
message("FAIL: lumarix_require_jdk(${JDK}) accepted it")
