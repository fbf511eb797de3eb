# check, on every platform and driver (check_<platform>_<driver>): the check
# tool, as an app team runs it, against the driver's row of
# cmake/driver-faults.txt: the faults it names must agree with the row, and
# its exit status must be 1 where the row has the wait return early after
# every flush, 0 or 1 where only at random (or 3, too few rounds, on a GPU in
# another process), else 0. The rate proof on
# surfaceless; the quick one on the window platforms, too few rounds to rely
# on (3) where nothing returns early, but on a driver that renders inside
# the draw calls. Under an emulator, the quick one on every driver on
# surfaceless, and on the default driver alone on the window platforms:
# mesa_wait_<driver> runs the same rate proof there, release_check_tool the
# tool's full run on the default driver (from the runtime archive, as
# docs/check.md gives it; on the default driver here where the tree has no
# release tests), the window suites every platform with every driver, and
# the tool's full run on every platform and driver is the host's (a full run
# takes 250 to 330 s of 2 loaded cores on armv7a). Then the tool shown the
# strange EGLs of lying-drivers.txt.
set(check_tool $<TARGET_FILE:lumarix-eglfence-check>)
# The tool runs its GL in the process that exits, where LeakSanitizer would
# judge Mesa's own allocations (Mesa 25's libgallium leaks at exit); the
# other Mesa tests of the tree never reach it, their GL children _exit
# (fresh_process.h). ASan's memory errors still fail the tool.
set(check_leaks)
if(LUMARIX_SANITIZER MATCHES "address")
    set(check_leaks LSAN_OPTIONS=detect_leaks=0)
endif()
# lumarix_check_exits(DRIVER COVERED OUT_EXITS OUT_KNOWN): the check tool's
# exits on DRIVER, as its rows of cmake/driver-faults.txt expect them (COVERED:
# its exit where nothing is early, 0 for a full run, 3 for a quick one), and
# the line of its known faults.
function(lumarix_check_exits driver covered out_exits out_known)
    set(exits ${covered})
    set(known "^known faults: none recorded for this driver")
    set(rows ${LUMARIX_ROWS_${driver}})
    set(faults ${LUMARIX_ROWS_${driver}_FAULTS})
    if(rows)
        set(known "^known faults: ${rows} of cmake/driver-faults.txt")
        if(NOT LUMARIX_ROWS_${driver}_HOLDS)
            set(known "${known} .*, not this driver stack's: ")
        elseif(faults MATCHES "early-return-after-flush")
            set(exits 1)
        elseif(faults MATCHES "early-return-at-random")
            set(exits "${covered} 1")
            # A GPU in another process (virgl): an app's fence made after
            # the work costs a round trip, in which the server may finish
            # the work, so that condition can end short of rounds that
            # show something on a loaded machine (42 of 180, 2 cores):
            # too few to rely on (3), as the tool says.
            lumarix_table_row(${LUMARIX_DRIVER_TABLE} ${driver} served server)
            if(NOT served_SERVER STREQUAL "none" AND covered EQUAL 0)
                set(exits "${exits} 3")
            endif()
        elseif(faults STREQUAL "signalled-at-creation")
            set(exits 0)
        endif()
    endif()
    set(${out_exits} "${exits}" PARENT_SCOPE)
    set(${out_known} "${known}" PARENT_SCOPE)
endfunction()

foreach(platform IN LISTS LUMARIX_PLATFORMS)
    lumarix_platform_server(${platform} start stop run)
    lumarix_platform_test_properties(${platform} server)
    lumarix_platform_system(${platform} system)
    foreach(driver IN LISTS drivers)
        if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT system STREQUAL "surfaceless" AND
           NOT driver STREQUAL LUMARIX_DEFAULT_DRIVER)
            continue()
        endif()
        set(rounds)
        if(NOT system STREQUAL "surfaceless" OR
           (CMAKE_CROSSCOMPILING_EMULATOR AND (LUMARIX_ELF_CONTRACT OR NOT driver STREQUAL LUMARIX_DEFAULT_DRIVER)))
            set(rounds --quick)
        endif()
        # The full run's 480 rounds and more took 31 s of 2 idle cores (zink,
        # i386, Mesa 25), and 146 to over 180 s beside the rest of its tree:
        # twice the label's time-out. A step that hangs still ends it in 60 s.
        set(covered 0)
        set(times 2)
        if(rounds)
            set(covered 3)
            set(times 1)
        endif()
        lumarix_check_exits(${driver} ${covered} exits known)
        lumarix_add_test(check_${platform}_${driver} LABELS check ${platform} driver
            COMMAND ${run} ${expect_run} "${exits}" "${known}"
                "^against the known faults: verdict: (covered|expected-fault):" "^result: (covered|returns-early|too-few-rounds): "
                -- ${CMAKE_CROSSCOMPILING_EMULATOR} ${check_tool} --platform ${system} ${rounds}
            DRIVER ${driver} TIMES ${times} ENVIRONMENT ${library_path} ${check_leaks}
            PROPERTIES ${server} FAIL_REGULAR_EXPRESSION "FAIL:")
    endforeach()
endforeach()
# Through the EGL spy, preloaded by name (LD_PRELOAD splits a path at
# spaces), on the host.
if(on_host)
    set(table ${CMAKE_CURRENT_LIST_DIR}/lying-drivers.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    set(spied ${default_environment} LD_PRELOAD=$<TARGET_FILE_NAME:egl_spy>
        "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:eglfence>:$<TARGET_FILE_DIR:velmar_log>:$<TARGET_FILE_DIR:egl_spy>")
    lumarix_table_names(${table} names)
    foreach(name IN LISTS names)
        lumarix_table_row(${table} ${name} row environment arguments exit line)
        separate_arguments(setting UNIX_COMMAND "${row_ENVIRONMENT}")
        separate_arguments(arguments UNIX_COMMAND "${row_ARGUMENTS}")
        # A JSON report must be whole and valid UTF-8, whatever else it says;
        # a picture (--plot) must draw the rounds the text counts.
        set(json)
        if("--json" IN_LIST arguments AND NOT "--version" IN_LIST arguments)
            set(json "^json: whole, valid UTF-8$" -- bash ${PROJECT_SOURCE_DIR}/testing/shell/json-run.sh)
        elseif("--plot" IN_LIST arguments)
            list(REMOVE_ITEM arguments --plot)
            set(json "^plot: [0-9]+ panels, [0-9]+ rounds drawn early$" --
                bash ${PROJECT_SOURCE_DIR}/testing/shell/plot-run.sh ${Java_JAVA_EXECUTABLE}
                ${CMAKE_CURRENT_LIST_DIR}/PlotCheck.java ${CMAKE_CURRENT_BINARY_DIR}/plot-${name}.svg)
        else()
            set(json --)
        endif()
        # The timing judge's decoys run alone: a read-back that stalls beside
        # another test's work lifts the judge's limit above what a late fence
        # leaves (2 cores, its other tests beside it: 1 round of 8 early
        # where alone 7 are).
        set(serial)
        if("--timing" IN_LIST arguments)
            set(serial RUN_SERIAL ON)
        endif()
        lumarix_add_test(check_decoy_${name} LABELS check
            COMMAND ${expect_run} ${row_EXIT} "${row_LINE}" ${json} ${check_tool} ${arguments}
            ENVIRONMENT ${spied} ${setting} PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:" ${serial})
    endforeach()
endif()

# What the driver prints itself, once per line: a spy that warns at every
# lookup must show its warning once, as a driver: line.
if(on_host)
    lumarix_add_test(check_driver_lines_once LABELS check
        COMMAND ${expect_run} 3 "^lines matching /\\^driver: the spy warns at every lookup\\$/: 1$" --
            bash ${PROJECT_SOURCE_DIR}/testing/shell/count-run.sh "^driver: the spy warns at every lookup$"
            ${check_tool} --quick --step-limit 5
        ENVIRONMENT ${spied} "LUMARIX_SPY_SAY=the spy warns at every lookup"
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()

# The picture's check shown what it must name: a picture whose early
# rounds are drawn covered (the condition whose rounds it hides), whose
# result is not the run's, whose scale leaves out a round, whose title
# names another renderer, and a run whose text does not say it wrote it.
function(lumarix_plot_decoy name pass)
    cmake_parse_arguments(PARSE_ARGV 2 decoy "" "" "ARGUMENTS;ENVIRONMENT")
    lumarix_add_test(check_plot_decoy_${name} LABELS check
        COMMAND bash ${PROJECT_SOURCE_DIR}/testing/shell/plot-run.sh ${Java_JAVA_EXECUTABLE}
            ${CMAKE_CURRENT_LIST_DIR}/PlotCheck.java ${CMAKE_CURRENT_BINARY_DIR}/plot-${name}.svg
            ${check_tool} ${decoy_ARGUMENTS}
        ENVIRONMENT ${spied} ${decoy_ENVIRONMENT}
        PROPERTIES PASS_REGULAR_EXPRESSION "${pass}")
endfunction()
if(on_host)
    lumarix_plot_decoy(redrawn "FAIL: the wait [^\n]*: drawn 0 early of [0-9]+, 0 disputed, the text [1-9][0-9]* of"
        ARGUMENTS --rounds 20 --step-limit 5
        ENVIRONMENT LUMARIX_SPY_EARLY_EVERY=4 "PLOT_EDIT=s/round early/round covered/")
    lumarix_plot_decoy(other_result "FAIL: the plot's result, covered, is the run's"
        ARGUMENTS --quick --step-limit 5
        ENVIRONMENT LUMARIX_SPY_EARLY_EVERY=4 "PLOT_EDIT=s/data-result=\"[a-z-]*\"/data-result=\"covered\"/")
    lumarix_plot_decoy(out_of_scale "FAIL: the scale, 0 to [0-9.]+ (ms|%), holds [0-9]+ rounds, the most 150\\.0"
        ARGUMENTS --quick --step-limit 5
        ENVIRONMENT "PLOT_EDIT=0,/left [0-9.]* % of the work, [0-9.]* ms/s//left 150 % of the work, 150 ms/")
    lumarix_plot_decoy(other_renderer "FAIL: the title names the renderer as the text does: \\[softpipe"
        ARGUMENTS --quick --step-limit 5
        ENVIRONMENT "PLOT_EDIT=s/<title>llvmpipe/<title>softpipe/")
    lumarix_plot_decoy(unsaid "FAIL: the run says it wrote this picture \\(no plot: line\\)"
        ARGUMENTS --quick --step-limit 5
        ENVIRONMENT "PLOT_TEXT_EDIT=/^plot: /d")
endif()

# The tool's ends: a picture it cannot write whole leaves the one there,
# and its child dies with it.
if(on_host)
    lumarix_add_test(check_tool_ends LABELS check
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tool-ends.sh ${check_tool}
        ENVIRONMENT ${spied} PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()

# The tool as a developer runs it under an emulator, with the sysroot they
# have and not the suite's CPU folder (check-emulated.sh): each run ends with
# a result, saying why where it cannot run.
lumarix_table_row(${LUMARIX_ABI_TABLE} ${LUMARIX_ABI} emulated emulator triplet)
if(emulated_EMULATOR AND NOT LUMARIX_SANITIZER)
    lumarix_add_test(check_emulated LABELS check
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-emulated.sh ${emulated_EMULATOR} /usr/${emulated_TRIPLET}
                ${check_tool} ${CMAKE_CURRENT_BINARY_DIR}/check-emulated
        ENVIRONMENT ${library_path} PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()
