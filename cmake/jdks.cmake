# The OpenJDKs the JVM runs on here: this Debian release's (its row of
# cmake/hosts.txt, found by the VERSION_ID of /etc/os-release, as
# scripts/this-host.sh finds it), each of the ABI's own architecture.
# lumarix_jdks(DEBIAN_ARCH): sets LUMARIX_JDKS (the versions, the release's
# default first), LUMARIX_JDK_HOME_<N> for each (its folder, installed or
# not) and LUMARIX_JDK_ROW (the table's line, for messages).
# lumarix_require_jdk(N): fails unless N is one of them, and installed,
# saying which there are, or naming the package.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_HOST_TABLE ${CMAKE_CURRENT_LIST_DIR}/hosts.txt)

function(lumarix_jdks arch)
    set(os_release /etc/os-release)
    file(STRINGS ${os_release} version REGEX "^VERSION_ID=")
    string(REGEX REPLACE "^VERSION_ID=\"?([^\"]*)\"?$" "\\1" version "${version}")
    lumarix_table_names(${LUMARIX_HOST_TABLE} hosts)
    set(found)
    foreach(host IN LISTS hosts)
        lumarix_table_row(${LUMARIX_HOST_TABLE} ${host} row version jdks)
        if(row_VERSION STREQUAL version)
            set(found ${host})
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "this machine's Debian (VERSION_ID ${version} in ${os_release}) has no row "
            "in cmake/hosts.txt, which names the OpenJDKs that the JVM tests and the demo run on")
    endif()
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
