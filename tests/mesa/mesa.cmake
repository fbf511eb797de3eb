# On Mesa: the real stack, its long runs, frames on a window, and the probes'
# trace points. The spy's eglGetProcAddress is found before libEGL's: the
# programs that link it export it.
add_executable(mesa_tests ${CMAKE_CURRENT_LIST_DIR}/mesa_test.cpp)
target_link_libraries(mesa_tests PRIVATE eglfence test_support wait_proof gl_context egl_spy_object
    GTest::gtest_main Threads::Threads)
set_target_properties(mesa_tests PROPERTIES ENABLE_EXPORTS ON)

# mesa, on every driver of cmake/drivers.txt (label driver, names ending in
# the driver): the real stack, Mesa's EGL with a software GPU, natively or
# under the emulator. mesa_wait_* is the wait proof, judged against the
# driver's row of cmake/driver-faults.txt.

# lumarix_recorded_crash(NAME SIGNALS ENVIRONMENT RECORDED UNEXPECTED): a
# test of a recorded crash, a short GL run on Mesa that must still die by one
# of SIGNALS (testing/shell/expect-crash.sh), so that the fault's end is noticed.
function(lumarix_recorded_crash name signals environment recorded unexpected)
    lumarix_add_test(${name} LABELS mesa driver
        COMMAND bash ${PROJECT_SOURCE_DIR}/testing/shell/expect-crash.sh "${signals}" "${recorded}" "${unexpected}"
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mesa_tests> --gtest_filter=Mesa.FenceRunsCleanBehindQueuedWork
        ENVIRONMENT ${library_path} ${environment}
        PROPERTIES PASS_REGULAR_EXPRESSION "as recorded: ")
endfunction()
# A driver that cannot run on this ABI here (its row of driver-faults.txt
# says so, for the installed Mesa) has one test in place of its own: a short
# GL run that must still crash as recorded, so that a fixed driver, or
# emulator, is noticed. Every other test of the ABI runs.
if(NOT LUMARIX_SANITIZER)
    foreach(driver IN LISTS LUMARIX_UNRUNNABLE_DRIVERS)
        lumarix_driver_environment(${driver} environment)
        set(rows ${LUMARIX_ROWS_${driver}_CANNOT_RUN})
        lumarix_recorded_crash(cannot_run_${driver} "6 11" "${environment}"
            "${rows} of cmake/driver-faults.txt (Mesa ${LUMARIX_MESA_INSTALLED}): ${driver} cannot run here, and its tests are not run"
            "${rows} of cmake/driver-faults.txt says ${driver} cannot run on Mesa ${LUMARIX_MESA_INSTALLED} here: remove the row, and its tests run")
    endforeach()
endif()
foreach(driver IN LISTS drivers)
    # The default driver carries memcheck.
    set(memcheck)
    if(driver STREQUAL LUMARIX_DEFAULT_DRIVER)
        set(memcheck MEMCHECK)
    endif()
    lumarix_add_test(mesa_${driver} COMMAND mesa_tests --gtest_filter=Mesa.* LABELS mesa driver ${memcheck}
        DRIVER ${driver} ENVIRONMENT ${library_path})
    # Threads with contexts of one display, where the driver's row says they
    # run; else one of the ways it says they fail must still show.
    lumarix_table_row(${LUMARIX_DRIVER_TABLE} ${driver} row threads threads_fail)
    if(row_THREADS STREQUAL "yes")
        lumarix_add_test(mesa_threads_${driver} COMMAND mesa_tests --gtest_filter=MesaThreads.*
            LABELS mesa driver DRIVER ${driver} ENVIRONMENT ${library_path})
    elseif(row_THREADS STREQUAL "no" AND row_THREADS_FAIL)
        string(REPLACE " / " ";" ways "${row_THREADS_FAIL}")
        list(TRANSFORM ways REPLACE "([][+.*()^$?|\\])" "\\\\\\1")
        list(JOIN ways "|" ways)
        # And the server serves a client after them: a way that a dead
        # server gives too (SIGPIPE) is the driver's fault only so.
        set(mesa_tests ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mesa_tests>)
        foreach(kind IN ITEMS served dead)
            set(name threads_${driver})
            set(pass)
            set(probe ${mesa_tests} --gtest_filter=Mesa.OffersFenceSync)
            if(kind STREQUAL "dead")
                # Shown a probe that finds no server, the check must fail (on
                # the host: the same script on every ABI).
                if(NOT on_host)
                    continue()
                endif()
                set(name decoy_dead_server_threads_${driver})
                set(probe false)
                set(pass PASS_REGULAR_EXPRESSION "FAIL: no line of the output matches /\\^the server, after it: served\\$/")
            endif()
            lumarix_add_test(${name} LABELS mesa driver DRIVER ${driver} ENVIRONMENT ${library_path}
                COMMAND ${expect_run} 1 "${ways}" "^the server, after it: served$" --
                    bash ${PROJECT_SOURCE_DIR}/testing/shell/served-after.sh ${probe} -- ${mesa_tests} --gtest_filter=MesaThreads.*
                PROPERTIES ${pass})
        endforeach()
    else()
        message(FATAL_ERROR "${driver}: its threads in ${LUMARIX_DRIVER_TABLE} are '${row_THREADS}': "
            "yes, or no with the ways it fails in threads_fail")
    endif()
    # The witness must judge, where the driver's row says it can run. The
    # rounds are judged twice, the second time with the driver's row turned
    # the other way, which they must fail saying why.
    lumarix_driver_witness(${driver} witness)
    lumarix_add_test(mesa_wait_${driver} COMMAND mesa_tests --gtest_filter=MesaWait.* LABELS mesa driver
        DRIVER ${driver} ENVIRONMENT ${library_path} ${witness} LUMARIX_FLIP_ROW=1)
endforeach()

# The wait proof shown the faults it guards against, on the default driver:
# the library replaced by each decoy of wrong_wait/wrong-waits.txt, and the
# driver by the EGL spy answering every 10th wait at once, as a driver that
# returns early now and then. The proof must fail on each, saying so; the
# window, JVM and JOGL suites show their own proofs the same decoys.
foreach(name IN LISTS wait_decoys)
    lumarix_add_test(decoy_${name}_mesa_wait LABELS mesa
        COMMAND mesa_tests --gtest_filter=MesaWait.CoversEveryCommandIssuedBeforeIt
        ENVIRONMENT "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:decoy_${name}>:$<TARGET_FILE_DIR:velmar_log>" ${default_environment}
        PROPERTIES PASS_REGULAR_EXPRESSION "${not_covered}")
endforeach()
# The timing judge, where the witness could judge: it must pass on the
# default driver (alone in the tree: a read-back that stalls on a loaded
# machine can pass for an early return), where no emulator stands between
# the clock and the work: under qemu-arm on 2 loaded cores one read-back of
# 480 left 0.91 ms where the longest of the others' stalls was 0.24 ms
# (virgl's tests still judge by timing there, under a row that allows it).
if(NOT LUMARIX_SANITIZER AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    lumarix_add_test(mesa_wait_${LUMARIX_DEFAULT_DRIVER}_timing LABELS mesa
        COMMAND mesa_tests --gtest_filter=MesaWait.CoversEveryCommandIssuedBeforeIt
        ENVIRONMENT ${library_path} ${default_environment} LUMARIX_JUDGE=timing
        PROPERTIES PASS_REGULAR_EXPRESSION "verdict: covered: " RUN_SERIAL ON)
endif()
if(NOT LUMARIX_SANITIZER)
    # The drivers of lying-drivers.txt: a fence that signals while the
    # last draw still runs, by each judge; a witness that cannot run
    # (GL_EXT_buffer_storage hidden), which a test that expects it must fail,
    # saying why; early on 1 wait in 10, and in 50 (the full proof's 240 waits
    # must meet it); and the row chosen by the whole driver stack: zink's row
    # set aside for zink over another Vulkan device (of the Mesa it was
    # measured on, so that the device alone sets it aside), and held for a
    # point release of that Mesa, where the default driver, which covers the
    # work, must then fail it.
    lumarix_driver_witness(${LUMARIX_DEFAULT_DRIVER} default_witness)
    set(table ${CMAKE_CURRENT_LIST_DIR}/lying-drivers.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    lumarix_table_names(${table} names)
    foreach(name IN LISTS names)
        lumarix_table_row(${table} ${name} row environment verdict where)
        lumarix_decoy_shown_here(${table} ${name} "${row_WHERE}" shown)
        if(NOT shown)
            continue()
        endif()
        separate_arguments(setting UNIX_COMMAND "${row_ENVIRONMENT}")
        lumarix_add_test(decoy_${name}_mesa_wait LABELS mesa
            COMMAND mesa_tests --gtest_filter=MesaWait.CoversEveryCommandIssuedBeforeIt
            ENVIRONMENT ${library_path} ${default_environment} ${default_witness} ${setting}
            PROPERTIES PASS_REGULAR_EXPRESSION "${row_VERDICT}")
    endforeach()
endif()

# Where a driver's generated code cannot run on the target's CPU as its
# emulator models it (cmake/drivers.txt's jit, on an ABI whose jit_cpu is
# not its cpu), the evidence: the driver on the target's CPU dies with
# SIGILL, and its tests run on the ABI's jit_cpu. A driver whose code runs
# there fails it, so that the fault's end is noticed.
if(TARGET double_registers AND NOT LUMARIX_ABI_JIT_CPU STREQUAL LUMARIX_ABI_CPU)
    foreach(driver IN LISTS drivers)
        lumarix_table_row(${LUMARIX_DRIVER_TABLE} ${driver} row jit)
        if(NOT row_JIT STREQUAL "yes")
            continue()
        endif()
        lumarix_driver_environment(${driver} environment)
        list(FILTER environment EXCLUDE REGEX "^LUMARIX_EMULATED_CPU=")
        lumarix_recorded_crash(jit_on_target_cpu_${driver} 4 "${environment}"
            "${driver}'s generated code dies with SIGILL on ${LUMARIX_ABI_CPU}, which has no D16-D31; its tests run on ${LUMARIX_ABI_JIT_CPU}"
            "${driver} ran on ${LUMARIX_ABI_CPU}: drop jit from its row of cmake/drivers.txt, and its tests run there")
    endforeach()
endif()
