# LUMARIX_DRIVERS: the drivers of drivers.txt; LUMARIX_DEFAULT_DRIVER, the first.
# lumarix_driver_environment(DRIVER OUT): its environment for this ABI, a list
# of NAME=VALUE, with what every real-stack run gets.
# lumarix_driver_fault(DRIVER OUT): its expected fault on this ABI, from its row
# of driver-faults.txt (DRIVER@ABI before DRIVER), as the wait proof's
# environment (LUMARIX_EXPECTED_FAULT=ROW:FAULT); empty where it has none.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_DRIVER_TABLE ${CMAKE_CURRENT_LIST_DIR}/drivers.txt)
lumarix_table_names(${LUMARIX_DRIVER_TABLE} LUMARIX_DRIVERS)
list(GET LUMARIX_DRIVERS 0 LUMARIX_DEFAULT_DRIVER)

# Every run on Mesa gets a shader cache of its own build tree and emulated
# CPU: Mesa's cache key leaves out the CPU that LLVM was told, so code built
# for another /proc/cpuinfo would be reused, and the user's ~/.cache is not
# the tests' to fill.
set(emulated "${CMAKE_CROSSCOMPILING_EMULATOR}")
list(FIND CMAKE_CROSSCOMPILING_EMULATOR -L at)
if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET CMAKE_CROSSCOMPILING_EMULATOR ${at} root)
    file(READ ${root}/proc/cpuinfo cpuinfo)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${root}/proc/cpuinfo)
    string(APPEND emulated "${cpuinfo}")
endif()
string(SHA256 emulated "${emulated}")
string(SUBSTRING ${emulated} 0 12 emulated)
# Mesa makes the last folder alone.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/mesa-shader-cache)
set(LUMARIX_MESA_ENVIRONMENT MESA_SHADER_CACHE_DIR=${PROJECT_BINARY_DIR}/mesa-shader-cache/${emulated})

function(lumarix_driver_environment driver out)
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} "${driver}" row environment)
    set(environment "${row_ENVIRONMENT}")
    if(environment MATCHES "@LAVAPIPE_ICD@")
        # The ICD whose library is the ABI's (/usr/lib/TRIPLET/...).
        set(icd "no-lavapipe-ICD-for-${LUMARIX_ABI_TRIPLET}")
        file(GLOB icds /usr/share/vulkan/icd.d/lvp_icd.*.json)
        foreach(file IN LISTS icds)
            file(READ ${file} json)
            string(JSON library ERROR_VARIABLE bad GET "${json}" ICD library_path)
            if(NOT bad AND library MATCHES "/${LUMARIX_ABI_TRIPLET}/")
                set(icd ${file})
            endif()
        endforeach()
        string(REPLACE "@LAVAPIPE_ICD@" "${icd}" environment "${environment}")
    endif()
    separate_arguments(environment UNIX_COMMAND "${environment}")
    set(${out} ${LUMARIX_MESA_ENVIRONMENT} ${environment} PARENT_SCOPE)
endfunction()

set(LUMARIX_DRIVER_FAULTS ${CMAKE_CURRENT_LIST_DIR}/driver-faults.txt)
function(lumarix_driver_fault driver out)
    lumarix_table_names(${LUMARIX_DRIVER_FAULTS} rows)
    foreach(row IN ITEMS ${driver}@${LUMARIX_ABI} ${driver})
        if(row IN_LIST rows)
            lumarix_table_row(${LUMARIX_DRIVER_FAULTS} ${row} row fault)
            set(${out} LUMARIX_EXPECTED_FAULT=${row}:${row_FAULT} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()
