# LUMARIX_DRIVERS: the drivers of drivers.txt, the first the default.
# lumarix_driver_environment(DRIVER OUT): its environment for this ABI, a list
# of NAME=VALUE.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_DRIVER_TABLE ${CMAKE_CURRENT_LIST_DIR}/drivers.txt)
lumarix_table_names(${LUMARIX_DRIVER_TABLE} LUMARIX_DRIVERS)

function(lumarix_driver_environment driver out)
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} "${driver}" cells)
    if(NOT cells)
        message(FATAL_ERROR "Unknown driver '${driver}' (${LUMARIX_DRIVER_TABLE})")
    endif()
    list(GET cells 1 environment)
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
    set(${out} ${environment} PARENT_SCOPE)
endfunction()
