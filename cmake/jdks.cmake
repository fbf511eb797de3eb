# The OpenJDKs the JVM runs on here: this Debian release's (its row of
# cmake/hosts.txt, which scripts/this-host.sh finds), each of the ABI's own
# architecture.
# lumarix_jdks(DEBIAN_ARCH): sets LUMARIX_JDKS (the versions, the release's
# default first), LUMARIX_JDK_HOME_<N> for each (its folder, installed or
# not) and LUMARIX_JDK_ROW (the table's line, for messages).
# lumarix_require_jdk(N): fails unless N is one of them, and installed,
# saying which there are, or naming the package.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_HOST_TABLE ${CMAKE_CURRENT_LIST_DIR}/hosts.txt)

# This machine's row of cmake/hosts.txt, by scripts/this-host.sh's rule.
function(lumarix_this_host out)
    execute_process(COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/this-host.sh
        OUTPUT_VARIABLE host ERROR_VARIABLE why RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "${why}: cmake/hosts.txt names the OpenJDKs that the JVM tests and the "
            "demo run on")
    endif()
    set(${out} ${host} PARENT_SCOPE)
endfunction()

function(lumarix_jdks arch)
    lumarix_this_host(found)
    lumarix_table_row(${LUMARIX_HOST_TABLE} ${found} row version jdks)
    separate_arguments(jdks UNIX_COMMAND "${row_JDKS}")
    foreach(jdk IN LISTS jdks)
        set(LUMARIX_JDK_HOME_${jdk} /usr/lib/jvm/java-${jdk}-openjdk-${arch} PARENT_SCOPE)
    endforeach()
    set(LUMARIX_JDKS ${jdks} PARENT_SCOPE)
    set(LUMARIX_JDK_ARCH ${arch} PARENT_SCOPE)
    set(LUMARIX_JDK_ROW "${found} | ${row_VERSION} | ${row_JDKS}" PARENT_SCOPE)
endfunction()

function(lumarix_require_jdk jdk)
    if(NOT "${jdk}" IN_LIST LUMARIX_JDKS)
        message(FATAL_ERROR "LUMARIX_JDK=${jdk}: not an OpenJDK of this release; it offers "
            "${LUMARIX_JDKS} (cmake/hosts.txt: ${LUMARIX_JDK_ROW})")
    endif()
    if(NOT EXISTS ${LUMARIX_JDK_HOME_${jdk}}/bin/java)
        message(FATAL_ERROR "no OpenJDK ${jdk} of ${LUMARIX_JDK_ARCH} (${LUMARIX_JDK_HOME_${jdk}}): "
            "apt-get install openjdk-${jdk}-jre-headless:${LUMARIX_JDK_ARCH} "
            "(scripts/ensure-deps.sh test installs every one of cmake/hosts.txt: ${LUMARIX_JDK_ROW})")
    endif()
endfunction()

# lumarix_use_build_jdk(): FindJava and FindJNI, called next, find the
# build's JDK (lumarix_build_jdk) first, whatever PATH holds; a tree
# configured with another forgets it. A macro: JAVA_HOME is the caller's.
macro(lumarix_use_build_jdk)
    lumarix_build_jdk(lumarix_build_jdk_home)
    if(lumarix_build_jdk_home)
        set(JAVA_HOME ${lumarix_build_jdk_home})
        foreach(tool JAVA JAVAC JAR JAVADOC)
            if(Java_${tool}_EXECUTABLE AND NOT Java_${tool}_EXECUTABLE MATCHES "^${JAVA_HOME}/")
                unset(Java_${tool}_EXECUTABLE CACHE)
            endif()
        endforeach()
    endif()
endmacro()

# lumarix_build_jdk(OUT): the folder of the JDK that builds the Java, on a
# Debian release of cmake/hosts.txt: its default OpenJDK of this machine's
# own architecture (what default-jdk-headless installs), by its path, for
# /usr/bin/java may be another architecture's (a JDK that a run installed for
# an emulated ABI). Empty elsewhere (a consumer's machine): FindJava's own.
function(lumarix_build_jdk out)
    set(${out} "" PARENT_SCOPE)
    execute_process(COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/this-host.sh
        OUTPUT_VARIABLE host ERROR_QUIET RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch ERROR_QUIET
        RESULT_VARIABLE no_dpkg OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR no_dpkg)
        return()
    endif()
    lumarix_table_row(${LUMARIX_HOST_TABLE} ${host} row jdks)
    separate_arguments(jdks UNIX_COMMAND "${row_JDKS}")
    list(GET jdks 0 jdk)
    set(home /usr/lib/jvm/java-${jdk}-openjdk-${arch})
    if(NOT EXISTS ${home}/bin/javac)
        message(FATAL_ERROR "no JDK ${jdk} of ${arch} to build the Java with (${home}/bin/javac): "
            "apt-get install openjdk-${jdk}-jdk-headless (scripts/ensure-deps.sh build installs it)")
    endif()
    set(${out} ${home} PARENT_SCOPE)
endfunction()
