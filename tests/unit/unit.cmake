# unit: the probe and the entry over the fake EGL; the log layer; the
# proof's judge over evidence made by hand; the ELF
# contract of the built library, and its decoys; branch protection at run
# time; the suite's own checkers, each shown what it must catch.

# Over the fake EGL: the probe and the entry; the long runs, with the real
# log layer; the probes' trace points; a call that hangs, for the watchdogs.
add_executable(fake_egl_tests ${CMAKE_CURRENT_LIST_DIR}/fake_egl_test.cpp)
target_link_libraries(fake_egl_tests PRIVATE GTest::gtest_main)
target_include_directories(fake_egl_tests PRIVATE $<TARGET_PROPERTY:velmar_log,INTERFACE_INCLUDE_DIRECTORIES>)
link_fake_platform(fake_egl_tests)
target_link_libraries(fake_egl_tests PRIVATE test_support)

if(on_host)
    add_executable(hanging_call ${CMAKE_CURRENT_LIST_DIR}/hanging_call.cpp)
    link_fake_platform(hanging_call)
    target_link_libraries(hanging_call PRIVATE test_support)
endif()

# The log layer.
add_executable(log_tests ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp)
target_link_libraries(log_tests PRIVATE velmar_log test_support GTest::gtest_main Threads::Threads)

add_executable(proof_judge_tests ${CMAKE_CURRENT_LIST_DIR}/proof_judge_test.cpp)
target_link_libraries(proof_judge_tests PRIVATE wait_proof GTest::gtest_main)
add_executable(misfit_tests ${CMAKE_CURRENT_LIST_DIR}/misfit_test.cpp ${PROJECT_SOURCE_DIR}/check/misfit.cpp)
target_include_directories(misfit_tests PRIVATE ${PROJECT_SOURCE_DIR}/check)
target_link_libraries(misfit_tests PRIVATE GTest::gtest_main)

# The double registers of the emulated CPU, where the ABI's FPU is VFPv3-D16.
if(LUMARIX_ABI_FLAGS MATCHES "-mfpu=vfpv3-d16" AND CMAKE_CROSSCOMPILING_EMULATOR AND NOT LUMARIX_SANITIZER)
    add_executable(double_registers ${CMAKE_CURRENT_LIST_DIR}/double_registers.cpp)
endif()

# Branch protection at run time, where the ABI's hardening asks for it
# (aarch64). The library's NEEDED resolve to the fakes, already loaded; the
# program's own eglGetCurrentDisplay comes first.
if(LUMARIX_ABI_HARDENING MATCHES "-mbranch-protection=")
    add_executable(branch_protection_tests ${CMAKE_CURRENT_LIST_DIR}/branch_protection_test.cpp)
    target_link_libraries(branch_protection_tests PRIVATE fake_egl fake_log test_support
        GTest::gtest ${CMAKE_DL_LIBS})
    set_target_properties(branch_protection_tests PROPERTIES SKIP_BUILD_RPATH ON ENABLE_EXPORTS ON)
    target_compile_options(branch_protection_tests PRIVATE -fno-omit-frame-pointer)
    target_link_options(branch_protection_tests PRIVATE -Wl,--no-as-needed)
    lumarix_rpath(branch_protection_tests fake_egl fake_log)
endif()

lumarix_add_test(fake_egl COMMAND fake_egl_tests LABELS unit MEMCHECK)
lumarix_add_test(log COMMAND log_tests LABELS unit MEMCHECK)
lumarix_add_test(proof_judge COMMAND proof_judge_tests LABELS unit)
lumarix_add_test(misfit COMMAND misfit_tests LABELS unit)
# A JDK of the release that is not installed, and one the release has not:
# each stops the configure, naming it.
lumarix_add_test(require_jdk_missing LABELS unit
    COMMAND ${CMAKE_COMMAND} -DJDK=99 -P ${CMAKE_CURRENT_LIST_DIR}/require-jdk.cmake
    PROPERTIES PASS_REGULAR_EXPRESSION "no[\n ]+OpenJDK[\n ]+99[\n ]+of[\n ]+amd64[\n ]+\\([^)]*no-such-jdk-99\\):[\n ]+apt-get[\n ]+install[\n ]+openjdk-99-jre-headless:amd64"
        FAIL_REGULAR_EXPRESSION "FAIL:")
lumarix_add_test(require_jdk_unknown LABELS unit
    COMMAND ${CMAKE_COMMAND} -DJDK=42 -P ${CMAKE_CURRENT_LIST_DIR}/require-jdk.cmake
    PROPERTIES PASS_REGULAR_EXPRESSION "LUMARIX_JDK=42:[\n ]+not[\n ]+an[\n ]+OpenJDK[\n ]+of[\n ]+this[\n ]+release;[\n ]+it[\n ]+offers[\n ]+17;99"
        FAIL_REGULAR_EXPRESSION "FAIL:")
# The build's JDK, by its path (cmake/jdks.cmake).
lumarix_add_test(build_jdk LABELS unit
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build-jdk.sh ${PROJECT_SOURCE_DIR} ${Java_JAVAC_EXECUTABLE}
            ${CMAKE_CURRENT_BINARY_DIR}/build-jdk
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")

# branch protection, where the ABI's hardening asks for it (aarch64): BTI and
# PAC at run time on the emulated CPU (the ABI's cpu, which must enforce
# them), on the library and on its unhardened decoy, which must let both
# attacks through.
if(TARGET branch_protection_tests)
    lumarix_add_test(branch_protection LABELS unit
        COMMAND branch_protection_tests $<TARGET_FILE:eglfence> protected)
    lumarix_add_test(branch_protection_unprotected LABELS unit
        COMMAND branch_protection_tests $<TARGET_FILE:decoy_elf_unhardened> unprotected)
endif()

# The double registers of the emulated CPU, where the ABI's FPU is VFPv3-D16
# (armv7a): 16 where its emulator models the target's CPU (the ABI's cpu
# asks for vfp-d32=off), else 32, which the test says.
if(TARGET double_registers)
    if(LUMARIX_ABI_CPU MATCHES "vfp-d32=off")
        set(count 16)
    else()
        set(count 32)
    endif()
    lumarix_add_test(double_registers LABELS unit COMMAND double_registers ${count}
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endif()

if(on_host)
    # The watchdogs shown a call that hangs, with the figures that
    # docs/testing.md gives: reported at 60 s in a test whose deadline is
    # later (label watchdog, 120 s), and a tenth of the time-out before its
    # end in one whose deadline comes first (label unit: 60 s, at 54 s, 53 as
    # whole seconds left when the watchdog is set).
    lumarix_add_test(watchdog_limit_decoy LABELS watchdog COMMAND hanging_call
        PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: the first call's probe did not return within 60 s\n")
    lumarix_add_test(watchdog_deadline_decoy LABELS unit COMMAND hanging_call
        PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: the first call's probe did not return within 5[34] s, when the test's time-out was near")

    # The checkers of recorded crashes and of a run's end, each shown every
    # outcome it must tell apart.
    foreach(checker IN ITEMS crash run)
        lumarix_add_test(expect_${checker} LABELS unit COMMAND bash ${PROJECT_SOURCE_DIR}/testing/shell/expect-${checker}-test.sh
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    endforeach()
    # The shell tests' helpers (testing/shell/checks.sh, markdown.sh): a
    # wait that gives up, a process's end, a path as a regex, words quoted.
    lumarix_add_test(shell_helpers LABELS unit COMMAND bash ${PROJECT_SOURCE_DIR}/testing/shell/helpers-test.sh
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    # The tables' reader for the shell (scripts/table.sh): a cell, and an
    # unknown row or column refused, naming what there is.
    set(reader ${PROJECT_SOURCE_DIR}/scripts/table.sh ${PROJECT_SOURCE_DIR}/cmake/abis.txt)
    lumarix_add_test(table_reader_cell LABELS unit
        COMMAND ${expect_run} 0 "^x86_64-linux-gnu$" -- ${reader} x86_64 triplet PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    lumarix_add_test(table_reader_row LABELS unit
        COMMAND ${expect_run} 1 "no row \"nonsense\" in .*; its rows are: x86_64 " -- ${reader} nonsense triplet
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    lumarix_add_test(table_reader_column LABELS unit
        COMMAND ${expect_run} 2 "no column \"nonsense\" in .*; its columns are: abi " -- ${reader} x86_64 nonsense
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    # scripts/dist.sh given a build tree alone, its OUT_DIR forgotten: its
    # usage, never a run that writes no archive and succeeds.
    lumarix_add_test(dist_usage LABELS unit
        COMMAND ${expect_run} 2 "^usage: dist.sh BUILD_DIR[.][.][.] OUT_DIR$" -- bash ${PROJECT_SOURCE_DIR}/scripts/dist.sh ${PROJECT_BINARY_DIR}
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    # The tables' reader for CMake (cmake/table.cmake): a table at its
    # limits read, and each kind it refuses refused, saying why (a short
    # path, in the test's folder, over which CMake's message does not wrap).
    # A refusal is CMake's error, whose text it indents: a message that only
    # says it, and lets a later error stop the run, is no refusal.
    foreach(entry IN ITEMS
            "limits|0|rows a.b: a's value of 200 characters, b's 'two'"
            "long|1|a cell of 201 characters, over 200"
            "semicolon|1|a '.' in a cell"
            "twice|1|two rows named 'a'"
            "headerless|1|has no header row"
            "row|1|No row 'b' in .*. its rows are a"
            "column|1|No column 'nope' in .*. its columns are name, value")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 case)
        list(GET entry 1 exit)
        list(GET entry 2 line)
        if(exit)
            set(line "^  .*${line}")
        endif()
        lumarix_add_test(table_cmake_${case} LABELS unit
            COMMAND ${expect_run} ${exit} "${line}" -- ${CMAKE_COMMAND} -DCASE=${case}
                    -DTABLE=table-${case}.txt -P ${CMAKE_CURRENT_LIST_DIR}/table-cases.cmake
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    endforeach()
    # The long runs' counts: a mistyped one stops the run with its usage,
    # never passes as a short run.
    foreach(argument IN ITEMS --calls=1e6 --calls=abc --calls=1000000001 --calls=-1 --calls= --cals=5)
        string(MAKE_C_IDENTIFIER "${argument}" case)
        lumarix_add_test(stress_counts${case} LABELS unit
            COMMAND ${expect_run} 2 "bad argument '${argument}'" -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:stress_tests> ${argument}
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    endforeach()

    # The check of skip patterns, shown one that would swallow a failure,
    # which it must refuse, and the suite's own, which it must pass.
    # The failure's text named in the skip pattern, and a skip pattern wider
    # than it (the pattern is a regex: it must be matched against the text).
    lumarix_add_test(skip_pattern_decoy LABELS unit
        COMMAND ${CMAKE_COMMAND} -DTEST=decoy "-DSKIP=FAIL:|SKIPPED:" -DFAIL=FAIL: -P ${PROJECT_SOURCE_DIR}/cmake/patterns.cmake
        PROPERTIES PASS_REGULAR_EXPRESSION "refused: decoy: its skip pattern 'FAIL:\\|SKIPPED:' matches its failure pattern 'FAIL:'")
    lumarix_add_test(skip_pattern_decoy_wide LABELS unit
        COMMAND ${CMAKE_COMMAND} -DTEST=decoy "-DSKIP=^[A-Z]+:" -DFAIL=FAIL: -P ${PROJECT_SOURCE_DIR}/cmake/patterns.cmake
        PROPERTIES PASS_REGULAR_EXPRESSION "refused: decoy: its skip pattern '\\^\\[A-Z\\]\\+:' matches its failure pattern 'FAIL:'")
    lumarix_add_test(skip_pattern LABELS unit
        COMMAND ${CMAKE_COMMAND} -DTEST=docs_tracing -DSKIP=SKIPPED: -DFAIL=FAIL: -P ${PROJECT_SOURCE_DIR}/cmake/patterns.cmake
        PROPERTIES PASS_REGULAR_EXPRESSION "does not match the failure pattern")

    # lint: shellcheck on every shell script and clang-format on every C and
    # C++ file of the tree (scripts/lint.sh), and a tree it must fail.
    lumarix_add_test(lint LABELS lint COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/lint.sh ${PROJECT_SOURCE_DIR}
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    lumarix_add_test(lint_decoy LABELS lint COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/lint-decoy.sh ${PROJECT_SOURCE_DIR})
    # The mutation run's list (tests/mutants.txt) against the tree: each
    # mutant's text still there to edit, its labels and tree known.
    lumarix_add_test(mutants_list LABELS lint COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/mutants.sh --check)
    # And a list whose mutant edits text that is nowhere, which it must name.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy-mutants.txt
        "Mutant: decoy\nFile: README.md\nFrom: text that is nowhere in it\nTo: other text\nCatch: docs\n")
    lumarix_add_test(mutants_list_decoy LABELS lint
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/mutants.sh --check --list ${CMAKE_CURRENT_BINARY_DIR}/decoy-mutants.txt
        PROPERTIES PASS_REGULAR_EXPRESSION "the mutant decoy: its From is in README.md 0 times, not once")
    # A run's order: one marked Alone after the others, though listed first;
    # an equivalent one not run (their From, these lines).
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/plan-mutants.txt
        "Mutant: machine\nFile: tests/unit/unit.cmake\nFrom: the plan's machine-wide one\nTo: x\nCatch: lint\n"
        "Alone: it reaches the machine\n\n"
        "Mutant: first\nFile: tests/unit/unit.cmake\nFrom: the plan's first\nTo: x\nCatch: lint\n\n"
        "Mutant: same\nFile: tests/unit/unit.cmake\nFrom: the plan's equivalent\nTo: x\nEquivalent: a reason\n\n"
        "Mutant: second\nFile: tests/unit/unit.cmake\nFrom: the plan's second\nTo: x\nCatch: lint\n")
    lumarix_add_test(mutants_plan LABELS lint
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/mutants.sh --plan --list ${CMAKE_CURRENT_BINARY_DIR}/plan-mutants.txt
        PROPERTIES PASS_REGULAR_EXPRESSION
            "side by side first\nequivalent  same: a reason\nside by side second\nalone       machine, after the others: it reaches the machine\n")
    # And a run whose workers cannot clone the checkout (a git that refuses
    # to): the mutant it ran none of is an error, never a pass.
    find_program(LUMARIX_GIT git)
    if(LUMARIX_GIT)
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/no-clone/git
            "#!/bin/sh\n[ \"$1\" = clone ] && { echo 'git: no clone here' >&2; exit 128; }\nexec \"${LUMARIX_GIT}\" \"$@\"\n")
        file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/no-clone/git PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        lumarix_add_test(mutants_unrun LABELS lint
            COMMAND ${expect_run} 1 "^error +first: it did not run" "^mutants.sh: 0 killed, 0 survived, .* 1 errors, of 1 in" --
                env PATH=${CMAKE_CURRENT_BINARY_DIR}/no-clone:$ENV{PATH} bash ${PROJECT_SOURCE_DIR}/scripts/mutants.sh
                --list ${CMAKE_CURRENT_BINARY_DIR}/plan-mutants.txt --only ^first$ --jobs 1 --out ${CMAKE_CURRENT_BINARY_DIR}/unrun
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    endif()
endif()
