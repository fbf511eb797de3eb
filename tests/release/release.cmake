# release: archives made by scripts/dist.sh from this build, unpacked
# elsewhere, then consumed as a user would; `unpack` is their fixture. And two
# checkouts built and compared byte for byte.
# Each value quoted for bash, whatever the paths hold; the library's
# object, whose path a generator expression gives, in a file of its own.
set(values)
foreach(pair IN ITEMS "SOURCE_DIR=${PROJECT_SOURCE_DIR}" "BUILD_DIR=${PROJECT_BINARY_DIR}"
        "VERSION=${PROJECT_VERSION}" "ARCHIVE_PREFIX=${LUMARIX_ARCHIVE_PREFIX}"
        "ARCHIVE=${LUMARIX_ARCHIVE_PREFIX}-${PROJECT_VERSION}-${LUMARIX_ABI}"
        "SOURCE_ROOT=${LUMARIX_SOURCE_ROOT}" "LIBRARY_FILE=lib${LUMARIX_LIBRARY}.so" "ABI=${LUMARIX_ABI}"
        "MULTIARCH=${CMAKE_LIBRARY_ARCHITECTURE}" "TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
        "CC=${CMAKE_C_COMPILER}" "C_FLAGS=${CMAKE_C_FLAGS}" "READELF=${CMAKE_READELF}"
        "ADDR2LINE=${CMAKE_ADDR2LINE}"
        "OBJECT_FILE=${CMAKE_CURRENT_BINARY_DIR}/release-test.object")
    string(REGEX MATCH "^[A-Z_0-9]+" name "${pair}")
    string(LENGTH "${name}=" skip)
    string(SUBSTRING "${pair}" ${skip} -1 value)
    lumarix_shell_words(value "${value}")
    string(APPEND values "${name}=${value}\n")
endforeach()
lumarix_shell_words(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/release-test.env "${values}EMULATOR=(${emulator})
OBJECT=$(cat \"$OBJECT_FILE\")
")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/release-test.object CONTENT "$<TARGET_OBJECTS:eglfence_object>")
if(LUMARIX_ELF_CONTRACT)
    set(release_test bash ${CMAKE_CURRENT_LIST_DIR}/release_test.sh ${CMAKE_CURRENT_BINARY_DIR}/release-test.env)
    lumarix_add_test(release_unpack COMMAND ${release_test} unpack LABELS release
        PROPERTIES FIXTURES_SETUP release)
    foreach(step archives symbolicate find_package pkg_config subdirectory abi)
        lumarix_add_test(release_${step} COMMAND ${release_test} ${step} LABELS release
            PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
    endforeach()
    # The check tool from the runtime archive, on the default driver.
    lumarix_add_test(release_check_tool COMMAND ${release_test} check_tool LABELS release
        ENVIRONMENT ${default_environment} PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
    # Its picture (--plot), on the host, of a driver the EGL spy makes early
    # every 4th wait: each early round drawn early (tests/check/PlotCheck.java).
    if(on_host)
        lumarix_add_test(release_check_plot COMMAND ${release_test} check_plot LABELS release
            ENVIRONMENT ${default_environment} "SPY_DIR=$<TARGET_FILE_DIR:egl_spy>"
                "SPY=$<TARGET_FILE_NAME:egl_spy>" "PLOT_JAVA=${Java_JAVA_EXECUTABLE}"
            PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
    endif()
    # make check-device's script, on the archives of this build: the ABI's
    # tool as a developer runs it, on the default driver, and on the host on
    # virgl over X11, each server said and started for the run.
    set(check_device bash ${PROJECT_SOURCE_DIR}/scripts/check-device.sh ${PROJECT_BINARY_DIR}
        ${PROJECT_BINARY_DIR}/release-test/dist ${LUMARIX_ABI})
    lumarix_add_test(release_check_device LABELS release
        COMMAND ${expect_run} 3 "^check-device: ${LUMARIX_ABI}'s tool from [^ ]+, on ${LUMARIX_DEFAULT_DRIVER}, surfaceless:$"
            "^result: too-few-rounds: " -- ${check_device} ${LUMARIX_DEFAULT_DRIVER} surfaceless --quick
        PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
    if(on_host AND "virgl" IN_LIST drivers AND "x11" IN_LIST LUMARIX_PLATFORMS)
        # virgl's exits as its rows expect them (22.3's: now and then early).
        lumarix_check_exits(virgl 3 exits known)
        lumarix_add_test(release_check_device_virgl_x11 LABELS release x11
            COMMAND ${expect_run} "${exits}" "^check-device: .*, on virgl, x11, starting virgl's server \\(vtest\\) and the x11 server for the run, stopped after it:$"
                "^GL: renderer \"virgl " "^result: (too-few-rounds|returns-early): " -- ${check_device} virgl x11 --quick
            PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
    endif()
    # docs/shipping.md's consumer, and docs/check.md's run on a development
    # machine, as written, where they show the commands.
    if(LUMARIX_ABI MATCHES "^(x86_64|armv7a)$")
        lumarix_add_test(release_dev_machine COMMAND ${release_test} dev_machine LABELS release docs
            ENVIRONMENT ${default_environment} PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
        # And on the other drivers the page names: zink, and virgl with its
        # server; each its renderer.
        foreach(driver IN ITEMS zink virgl)
            if(NOT driver IN_LIST drivers)
                continue()
            endif()
            lumarix_driver_server(${driver} start stop client)
            set(served)
            if(client)
                set(served DEV_DRIVER_SERVER=${driver})
            endif()
            # Its exits under --quick, as its rows expect them (zink 22.3's: 1).
            lumarix_check_exits(${driver} 3 exits known)
            string(REPLACE ";" " " exits "${exits}")
            lumarix_add_test(release_dev_machine_${driver} COMMAND ${release_test} dev_machine LABELS release docs
                ENVIRONMENT DEV_DRIVER=${driver} DEV_DRIVER_WORDS=${PROJECT_BINARY_DIR}/check-device/${driver}.words
                    DEV_DRIVER_RENDERER=${driver} "DEV_DRIVER_EXITS=${exits}" ${served}
                PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
        endforeach()
        lumarix_add_test(release_docs COMMAND ${release_test} docs LABELS release docs
            PROPERTIES FIXTURES_REQUIRED release FAIL_REGULAR_EXPRESSION "FAIL:")
    endif()
    lumarix_add_test(release_reproducible LABELS release
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/reproducible.sh ${PROJECT_SOURCE_DIR} ${LUMARIX_ABI} $<TARGET_FILE_NAME:eglfence>
                ${CMAKE_CURRENT_BINARY_DIR}/reproducible)
endif()
