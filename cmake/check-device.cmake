# What `make check-device` (scripts/check-device.sh) runs the archive's check
# tool with on this ABI, one file per runnable driver,
# check-device/DRIVER.words: the emulator's command and the driver's
# environment, as the tests run them, one word a line after its key
# (emulator, environment), so that no path needs quoting. The tool sets its
# own shader cache aside, so the tests' cache folder is left out.
lumarix_table_row(${LUMARIX_ABI_TABLE} ${LUMARIX_ABI} device emulator cpuinfo)
foreach(driver IN LISTS LUMARIX_RUNNABLE_DRIVERS)
    lumarix_driver_environment(${driver} environment)
    set(cpu ${LUMARIX_ABI_CPU})
    set(words)
    foreach(word IN LISTS environment)
        if(word MATCHES "^LUMARIX_EMULATED_CPU=(.*)")
            set(cpu ${CMAKE_MATCH_1})
        elseif(NOT word MATCHES "^MESA_SHADER_CACHE_DIR=")
            string(APPEND words "environment\t${word}\n")
        endif()
    endforeach()
    set(emulator)
    if(device_EMULATOR)
        foreach(word IN ITEMS ${device_EMULATOR} -cpu ${cpu} -L ${CMAKE_CURRENT_LIST_DIR}/cpuinfo/${device_CPUINFO})
            string(APPEND emulator "emulator\t${word}\n")
        endforeach()
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/check-device/${driver}.words "${emulator}${words}")
endforeach()
