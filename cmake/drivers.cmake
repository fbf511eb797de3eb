# LUMARIX_DRIVERS: the drivers of drivers.txt; LUMARIX_DEFAULT_DRIVER, the first.
# lumarix_driver_environment(DRIVER OUT): its environment for this ABI, a list
# of NAME=VALUE, with what every real-stack run gets.
# lumarix_driver_markers(DRIVER OUT): its markers cell, required or probed.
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

function(lumarix_driver_markers driver out)
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} "${driver}" row markers)
    if(NOT row_MARKERS MATCHES "^(required|probed)$")
        message(FATAL_ERROR "${LUMARIX_DRIVER_TABLE}: driver ${driver}: markers must be required or probed, not '${row_MARKERS}'")
    endif()
    set(${out} ${row_MARKERS} PARENT_SCOPE)
endfunction()
