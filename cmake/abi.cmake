# lumarix_abi(ABI PREFIX): reads ABI's row of abis.txt into PREFIX_DEBIAN,
# PREFIX_TRIPLET, PREFIX_COMPILER, PREFIX_PROCESSOR, PREFIX_FLAGS, PREFIX_JVM,
# PREFIX_ELF_CLASS, PREFIX_ELF_MACHINE, PREFIX_HARDENING (a list) and
# PREFIX_DEMO_SIZE, and PREFIX_EMULATOR, the command that runs its programs
# here (a list; empty where the host runs them). Fails, naming the known
# ABIs, for any other.
# lumarix_abi_of_processor(PROCESSOR OUT): the ABI whose processor it is.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_ABI_TABLE ${CMAKE_CURRENT_LIST_DIR}/abis.txt)

function(lumarix_abi abi prefix)
    lumarix_table_row(${LUMARIX_ABI_TABLE} "${abi}" row
        debian triplet compiler processor flags emulator cpu cpuinfo jvm elf_class elf_machine hardening
        demo_size)
    foreach(key DEBIAN TRIPLET COMPILER PROCESSOR FLAGS JVM ELF_CLASS ELF_MACHINE DEMO_SIZE)
        set(${prefix}_${key} "${row_${key}}" PARENT_SCOPE)
    endforeach()
    # qemu-user modelling the row's CPU, and telling its programs the row's
    # /proc/cpuinfo: -L searches that folder before /.
    set(emulator)
    if(row_EMULATOR)
        set(emulator ${row_EMULATOR} -cpu ${row_CPU} -L ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cpuinfo/${row_CPUINFO})
    endif()
    set(${prefix}_EMULATOR "${emulator}" PARENT_SCOPE)
    separate_arguments(hardening UNIX_COMMAND "${row_HARDENING}")
    set(${prefix}_HARDENING "${hardening}" PARENT_SCOPE)
endfunction()

function(lumarix_abi_of_processor processor out)
    lumarix_table_names(${LUMARIX_ABI_TABLE} abis)
    foreach(abi IN LISTS abis)
        lumarix_table_row(${LUMARIX_ABI_TABLE} ${abi} row processor)
        if(row_PROCESSOR STREQUAL processor)
            set(${out} ${abi} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "No ABI in ${LUMARIX_ABI_TABLE} is built for the processor '${processor}'")
endfunction()
