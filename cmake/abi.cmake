# lumarix_abi(ABI PREFIX): reads ABI's row of abis.txt into PREFIX_DEBIAN,
# PREFIX_TRIPLET, PREFIX_PROCESSOR, PREFIX_FLAGS, PREFIX_EMULATOR (a list),
# PREFIX_JVM, PREFIX_ELF, PREFIX_ELF_MACHINE, PREFIX_GLIBC and
# PREFIX_DEMO_SIZE; fails, naming the known ABIs, for any other.
# lumarix_abi_of_processor(PROCESSOR OUT): the ABI whose processor it is.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_ABI_TABLE ${CMAKE_CURRENT_LIST_DIR}/abis.txt)

function(lumarix_abi abi prefix)
    lumarix_table_row(${LUMARIX_ABI_TABLE} "${abi}" cells)
    if(NOT cells)
        lumarix_table_names(${LUMARIX_ABI_TABLE} known)
        list(JOIN known ", " known)
        message(FATAL_ERROR "Unknown ABI '${abi}'; the known ones are ${known} (${LUMARIX_ABI_TABLE})")
    endif()
    set(i 1)
    foreach(key DEBIAN TRIPLET PROCESSOR FLAGS EMULATOR JVM ELF ELF_MACHINE GLIBC DEMO_SIZE)
        list(GET cells ${i} value)
        if(key STREQUAL "EMULATOR")
            separate_arguments(value UNIX_COMMAND "${value}")
        endif()
        set(${prefix}_${key} "${value}" PARENT_SCOPE)
        math(EXPR i "${i} + 1")
    endforeach()
endfunction()

function(lumarix_abi_of_processor processor out)
    lumarix_table_names(${LUMARIX_ABI_TABLE} abis)
    foreach(abi IN LISTS abis)
        lumarix_table_row(${LUMARIX_ABI_TABLE} ${abi} cells)
        list(GET cells 3 cpu)
        if(cpu STREQUAL processor)
            set(${out} ${abi} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "No ABI in ${LUMARIX_ABI_TABLE} is built for the processor '${processor}'")
endfunction()
