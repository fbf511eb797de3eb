# LUMARIX_DRIVERS: the drivers of drivers.txt; LUMARIX_DEFAULT_DRIVER, the first.
# lumarix_driver_environment(DRIVER OUT): its environment for this ABI, a list
# of NAME=VALUE, with what every real-stack run gets.
# lumarix_driver_server(DRIVER OUT_START OUT_STOP OUT_RUN): the commands of
# its server (cmake/servers.cmake), all empty for a driver with none.
# lumarix_driver_witness(DRIVER OUT): whether its tests require the proof's
# witness: the environment entry that says so, or empty.
# LUMARIX_ROWS_<driver>...: what the rows of driver-faults.txt decide for it
# on this ABI and the installed Mesa (proof/row_rule.cpp says each), for
# what the build decides before any driver runs: which drivers cannot run
# here, what the check tool must exit with. The running proof asks the same
# rule with its whole driver stack (proof::knownRowsFor).
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/servers.cmake)
set(LUMARIX_DRIVER_TABLE ${CMAKE_CURRENT_LIST_DIR}/drivers.txt)
lumarix_table_names(${LUMARIX_DRIVER_TABLE} LUMARIX_DRIVERS)
list(GET LUMARIX_DRIVERS 0 LUMARIX_DEFAULT_DRIVER)

# Every run on Mesa gets a shader cache of its own build tree and emulated
# CPU: Mesa's cache key leaves out the CPU that LLVM was told, so code built
# for another /proc/cpuinfo would be reused, and the user's ~/.cache is not
# the tests' to fill.
# The key is the emulator's command, its /proc/cpuinfo and the CPU it models.
set(LUMARIX_EMULATED "${CMAKE_CROSSCOMPILING_EMULATOR}")
if(LUMARIX_ABI_CPUINFO)
    set(cpuinfo ${PROJECT_SOURCE_DIR}/cmake/cpuinfo/${LUMARIX_ABI_CPUINFO}/proc/cpuinfo)
    file(READ ${cpuinfo} text)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cpuinfo})
    string(APPEND LUMARIX_EMULATED "${text}")
endif()
# Mesa makes the last folder alone.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/mesa-shader-cache)
function(lumarix_shader_cache cpu out)
    string(SHA256 key "${LUMARIX_EMULATED}${cpu}")
    string(SUBSTRING ${key} 0 12 key)
    set(${out} MESA_SHADER_CACHE_DIR=${PROJECT_BINARY_DIR}/mesa-shader-cache/${key} PARENT_SCOPE)
endfunction()
lumarix_shader_cache("${LUMARIX_ABI_CPU}" LUMARIX_MESA_ENVIRONMENT)

function(lumarix_driver_environment driver out)
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} "${driver}" row environment)
    set(environment "${row_ENVIRONMENT}")
    if(environment MATCHES "@LAVAPIPE_ICD@")
        # The ICD whose library is the ABI's: one file per architecture that
        # names /usr/lib/TRIPLET/... (Mesa 22), or one file for all whose bare
        # name the loader finds in the ABI's own folder (Mesa 25).
        set(icd)
        file(GLOB icds /usr/share/vulkan/icd.d/lvp_icd*.json)
        foreach(file IN LISTS icds)
            file(READ ${file} json)
            string(JSON library ERROR_VARIABLE bad GET "${json}" ICD library_path)
            if(bad)
                continue()
            endif()
            if(library MATCHES "/${LUMARIX_ABI_TRIPLET}/" OR
               (NOT library MATCHES "/" AND EXISTS /usr/lib/${LUMARIX_ABI_TRIPLET}/${library}))
                set(icd ${file})
            endif()
        endforeach()
        if(NOT icd)
            message(FATAL_ERROR "${driver}: no lavapipe ICD in /usr/share/vulkan/icd.d names a library of "
                "${LUMARIX_ABI_TRIPLET}: install mesa-vulkan-drivers:${LUMARIX_ABI_DEBIAN}")
        endif()
        string(REPLACE "@LAVAPIPE_ICD@" "${icd}" environment "${environment}")
    endif()
    separate_arguments(environment UNIX_COMMAND "${environment}")
    # A driver that runs LLVM's generated code runs on the nearest CPU that
    # can run it, where the ABI's own cannot (cmake/abis.txt).
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} "${driver}" row jit)
    set(mesa ${LUMARIX_MESA_ENVIRONMENT})
    if(row_JIT STREQUAL "yes" AND NOT LUMARIX_ABI_JIT_CPU STREQUAL LUMARIX_ABI_CPU)
        lumarix_shader_cache("${LUMARIX_ABI_JIT_CPU}" mesa)
        list(APPEND mesa LUMARIX_EMULATED_CPU=${LUMARIX_ABI_JIT_CPU})
    endif()
    set(${out} ${mesa} ${environment} PARENT_SCOPE)
endfunction()

# The program each kind of server runs; the row's host names its package.
set(LUMARIX_SERVER_PROGRAM_vtest virgl_test_server)
function(lumarix_driver_server driver start stop run)
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} "${driver}" row server host)
    string(REGEX REPLACE ":.*" "" kind "${row_SERVER}")
    if(kind STREQUAL "none")
        foreach(out IN ITEMS ${start} ${stop} ${run})
            set(${out} "" PARENT_SCOPE)
        endforeach()
        return()
    endif()
    if(NOT DEFINED LUMARIX_SERVER_PROGRAM_${kind})
        message(FATAL_ERROR "${driver}: no server '${kind}' in scripts/server.sh (vtest)")
    endif()
    find_program(LUMARIX_SERVER_${kind} ${LUMARIX_SERVER_PROGRAM_${kind}})
    if(NOT LUMARIX_SERVER_${kind})
        message(FATAL_ERROR "${driver}: ${LUMARIX_SERVER_PROGRAM_${kind}} is missing, which its server needs "
            "(apt-get install ${row_HOST}; scripts/ensure-deps.sh test installs it)")
    endif()
    lumarix_server_commands(${driver} ${start} ${stop} ${run})
    return(PROPAGATE ${start} ${stop} ${run})
endfunction()

function(lumarix_driver_witness driver out)
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} "${driver}" row witness)
    if(row_WITNESS STREQUAL "yes")
        set(${out} LUMARIX_EXPECT_WITNESS=1 PARENT_SCOPE)
    elseif(row_WITNESS STREQUAL "no")
        set(${out} "" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "${driver}: its witness in ${LUMARIX_DRIVER_TABLE} is '${row_WITNESS}': yes or no")
    endif()
endfunction()

# The Mesa version installed for the ABI, as dpkg has it: what a driver
# that cannot run here is judged by, since it does not run to say its own.
execute_process(COMMAND dpkg-query -W -f=\${Version} libegl-mesa0:${LUMARIX_ABI_DEBIAN}
    OUTPUT_VARIABLE LUMARIX_MESA_INSTALLED ERROR_QUIET)
string(REGEX MATCH "^([0-9]+:)?([0-9]+\\.[0-9]+\\.[0-9]+)" LUMARIX_MESA_INSTALLED "${LUMARIX_MESA_INSTALLED}")
set(LUMARIX_MESA_INSTALLED "${CMAKE_MATCH_2}")

# The rule, built from the rows and asked. It reads the table alone, so it
# is built for this machine, whatever the ABI: no emulator runs at configure.
include(${CMAKE_CURRENT_LIST_DIR}/known-rows.cmake)
set(rule_dir ${PROJECT_BINARY_DIR}/row-rule)
lumarix_known_rows_source(${rule_dir}/known_faults.inc)
find_program(LUMARIX_HOST_CXX NAMES g++ c++ NO_CACHE REQUIRED)
execute_process(COMMAND ${LUMARIX_HOST_CXX} -std=c++17 -I${rule_dir}
        ${PROJECT_SOURCE_DIR}/proof/row_rule.cpp ${PROJECT_SOURCE_DIR}/proof/known_rows.cpp
        ${PROJECT_SOURCE_DIR}/proof/text.cpp -o ${rule_dir}/row_rule
    RESULT_VARIABLE rule_failed OUTPUT_VARIABLE rule_said ERROR_VARIABLE rule_said)
if(NOT rule_failed)
    execute_process(COMMAND ${rule_dir}/row_rule ${LUMARIX_ABI} "${LUMARIX_MESA_INSTALLED}" ${LUMARIX_DRIVERS}
        RESULT_VARIABLE rule_failed OUTPUT_VARIABLE rule_said ERROR_VARIABLE rule_error)
endif()
if(rule_failed)
    message(FATAL_ERROR "proof/row_rule.cpp did not build or run (${rule_failed}):\n${rule_said}${rule_error}")
endif()
file(WRITE ${rule_dir}/rows.cmake "${rule_said}")
include(${rule_dir}/rows.cmake)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${LUMARIX_DRIVER_FAULTS} ${PROJECT_SOURCE_DIR}/proof/row_rule.cpp
    ${PROJECT_SOURCE_DIR}/proof/known_rows.cpp ${PROJECT_SOURCE_DIR}/proof/known_rows.h
    ${PROJECT_SOURCE_DIR}/proof/text.cpp ${PROJECT_SOURCE_DIR}/proof/text.h)

# The drivers that run on this ABI here (LUMARIX_RUNNABLE_DRIVERS), and those
# whose row says they cannot (LUMARIX_UNRUNNABLE_DRIVERS) on the installed
# Mesa, under this host's emulator: their tests are one that shows it.
set(LUMARIX_RUNNABLE_DRIVERS)
set(LUMARIX_UNRUNNABLE_DRIVERS)
foreach(driver IN LISTS LUMARIX_DRIVERS)
    if(LUMARIX_ROWS_${driver}_CANNOT_RUN)
        list(APPEND LUMARIX_UNRUNNABLE_DRIVERS ${driver})
    else()
        list(APPEND LUMARIX_RUNNABLE_DRIVERS ${driver})
    endif()
endforeach()
