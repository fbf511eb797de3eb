# lumarix_abi(ABI PREFIX): reads ABI's row of abis.txt into PREFIX_DEBIAN,
# PREFIX_TRIPLET, PREFIX_COMPILER, PREFIX_PROCESSOR, PREFIX_FLAGS,
# PREFIX_ELF_CLASS, PREFIX_ELF_MACHINE, PREFIX_HARDENING (a list) and
# PREFIX_DEMO_SIZE, PREFIX_CPU and PREFIX_JIT_CPU (the CPUs its emulator
# models, for all and for drivers' generated code; empty where it runs here),
# PREFIX_CPUINFO, and PREFIX_EMULATOR, the command that runs its programs
# here (a list; empty where the host runs them). Fails, naming the known
# ABIs, for any other.
# lumarix_abi_of_processor(PROCESSOR OUT): the ABI whose processor it is.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_ABI_TABLE ${CMAKE_CURRENT_LIST_DIR}/abis.txt)

# lumarix_emulated_cpu(EMULATOR TRIPLET CHOICES OUT): the first of CHOICES
# (-cpu values, space-separated) that EMULATOR accepts, tried on the ABI's
# dynamic loader (ld.so --version); the first choice where none can be tried
# (no emulator or loader installed yet: nothing runs then).
function(lumarix_emulated_cpu emulator triplet choices out)
    separate_arguments(choices UNIX_COMMAND "${choices}")
    list(GET choices 0 first)
    find_program(qemu ${emulator} NO_CACHE)
    file(GLOB loaders /usr/${triplet}/lib/ld-linux*.so.* /usr/lib/${triplet}/ld-linux*.so.*)
    if(NOT qemu OR NOT loaders)
        set(${out} ${first} PARENT_SCOPE)
        return()
    endif()
    list(GET loaders 0 loader)
    set(refused)
    foreach(choice IN LISTS choices)
        execute_process(COMMAND ${qemu} -cpu ${choice} ${loader} --version
            RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
        if(status EQUAL 0)
            set(${out} ${choice} PARENT_SCOPE)
            return()
        endif()
        string(STRIP "${error}" error)
        list(APPEND refused "${choice}: ${error}")
    endforeach()
    list(JOIN refused "\n  " refused)
    message(FATAL_ERROR "${emulator} accepts none of the CPUs of cmake/abis.txt:\n  ${refused}")
endfunction()

function(lumarix_abi abi prefix)
    lumarix_table_row(${LUMARIX_ABI_TABLE} "${abi}" row
        debian triplet compiler processor flags emulator cpu jit_cpu cpuinfo elf_class elf_machine hardening
        demo_size)
    foreach(key DEBIAN TRIPLET COMPILER PROCESSOR FLAGS ELF_CLASS ELF_MACHINE DEMO_SIZE)
        set(${prefix}_${key} "${row_${key}}" PARENT_SCOPE)
    endforeach()
    # qemu-user modelling the row's CPU, and telling its programs the row's
    # /proc/cpuinfo: -L searches that folder before /.
    # The CPU is the first of the row's choices that this host's qemu
    # accepts (qemu 7.2 knows no vfp-d32=off; qemu 10 refuses neon=off
    # alone), and a run may ask for another with LUMARIX_EMULATED_CPU (a
    # driver whose generated code cannot run on it: cmake/drivers.cmake).
    set(emulator)
    set(cpu)
    set(jit_cpu)
    if(row_EMULATOR)
        set(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cpuinfo/${row_CPUINFO})
        lumarix_emulated_cpu(${row_EMULATOR} ${row_TRIPLET} "${row_CPU}" cpu)
        set(jit_cpu ${cpu})
        if(row_JIT_CPU)
            lumarix_emulated_cpu(${row_EMULATOR} ${row_TRIPLET} "${row_JIT_CPU}" jit_cpu)
        endif()
        set(emulator sh -c "cpu=\${LUMARIX_EMULATED_CPU:-$1} root=$2 && shift 2 && exec ${row_EMULATOR} -cpu \"$cpu\" -L \"$root\" \"$@\""
            ${row_EMULATOR} ${cpu} ${root})
    endif()
    set(${prefix}_EMULATOR "${emulator}" PARENT_SCOPE)
    set(${prefix}_CPU "${cpu}" PARENT_SCOPE)
    set(${prefix}_JIT_CPU "${jit_cpu}" PARENT_SCOPE)
    set(${prefix}_CPUINFO "${row_CPUINFO}" PARENT_SCOPE)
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
