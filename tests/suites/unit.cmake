# unit: the probe and the entry over the fake EGL; the log layer; the
# proof's judge over evidence made by hand; the ELF
# contract of the built library, and its decoys; branch protection at run
# time; the suite's own checkers, each shown what it must catch.
lumarix_add_test(fake_egl COMMAND fake_egl_tests LABELS unit MEMCHECK)
lumarix_add_test(log COMMAND log_tests LABELS unit MEMCHECK)
lumarix_add_test(proof_judge COMMAND proof_judge_tests LABELS unit)
lumarix_add_test(misfit COMMAND misfit_tests LABELS unit)
# The build's JDK, by its path (cmake/jdks.cmake).
lumarix_add_test(build_jdk LABELS unit
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/build-jdk.sh ${PROJECT_SOURCE_DIR} ${Java_JAVAC_EXECUTABLE}
            ${CMAKE_CURRENT_BINARY_DIR}/build-jdk
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")

if(LUMARIX_ELF_CONTRACT)
    lumarix_add_test(elf_contract LABELS unit
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check-elf.sh ${CMAKE_READELF} ${LUMARIX_ABI}
                $<TARGET_FILE_NAME:eglfence> $<TARGET_FILE:eglfence> $<TARGET_OBJECTS:eglfence_object>
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")

    # The ELF contract shown the decoys of decoy/elf-decoys.txt, which it must
    # fail, naming each check they break and no other.
    set(arguments)
    foreach(name IN LISTS elf_decoys)
        lumarix_table_row(${elf_decoy_table} ${name} row breaks with_barriers)
        set(checks ${row_BREAKS})
        if(barriers AND row_WITH_BARRIERS)
            list(APPEND checks ${row_WITH_BARRIERS})
        endif()
        string(REGEX REPLACE " *, *" "|" checks "${checks}")
        list(JOIN checks "|" checks)
        list(APPEND arguments ${name} $<TARGET_FILE:decoy_elf_${name}> $<TARGET_OBJECTS:decoy_elf_${name}_object> ${checks})
    endforeach()
    lumarix_add_test(elf_contract_decoys LABELS unit
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check-elf-decoys.sh ${CMAKE_READELF} ${LUMARIX_ABI}
                $<TARGET_FILE_NAME:eglfence> ${arguments}
        PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    # And the decoys' check shown a decoy's checks named wrong: one more
    # than it breaks (needed's), and fewer (ctor's), each of which it must name.
    if("needed" IN_LIST elf_decoys AND "ctor" IN_LIST elf_decoys)
        foreach(wrong IN ITEMS more fewer)
            set(decoy needed)
            set(checks "NEEDED|soname:")
            set(says "does not fail /soname:/")
            if(wrong STREQUAL "fewer")
                set(decoy ctor)
                set(checks "DT_INIT")
                set(says "fails checks other than /DT_INIT/")
            endif()
            lumarix_add_test(elf_contract_decoys_${wrong} LABELS unit
                COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check-elf-decoys.sh ${CMAKE_READELF} ${LUMARIX_ABI}
                        $<TARGET_FILE_NAME:eglfence> ${decoy} $<TARGET_FILE:decoy_elf_${decoy}>
                        $<TARGET_OBJECTS:decoy_elf_${decoy}_object> ${checks}
                PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: the ${decoy} decoy: the ELF contract ${says}")
        endforeach()
    endif()
endif()

# decoy, on the host: the suppression files of TSan (in the TSan tree) and of
# memcheck hide neither the library nor the log layer. Each finding of the
# decoys must be reported at every access size; each suppression must keep
# its reason (decoy/check.sh).
if(TARGET run_decoys)
    set(check bash ${CMAKE_CURRENT_SOURCE_DIR}/decoy/check.sh)
    if(LUMARIX_SANITIZER)
        lumarix_add_test(decoy_tsan LABELS unit
            COMMAND ${check} tsan ${LUMARIX_TSAN_SUPPRESSIONS} -- $<TARGET_FILE:run_decoys>
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    else()
        lumarix_add_test(decoy_memcheck LABELS memcheck
            COMMAND ${check} memcheck ${LUMARIX_MEMCHECK_SUPPRESSIONS} -- ${LUMARIX_MEMCHECK} $<TARGET_FILE:run_decoys>
            PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
        # A suppression with no reason, which the check must name.
        lumarix_add_test(decoy_memcheck_unexplained LABELS memcheck
            COMMAND ${check} memcheck ${CMAKE_CURRENT_SOURCE_DIR}/decoy/unexplained.supp -- true
            PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: suppressions with no comment giving their reason, in [^\n]*/unexplained.supp: got")
    endif()
endif()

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
    lumarix_add_test(lint_decoy LABELS lint COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lint-decoy.sh ${PROJECT_SOURCE_DIR})
    # The mutation run's list (tests/mutants.txt) against the tree: each
    # mutant's text still there to edit, its labels and tree known.
    lumarix_add_test(mutants_list LABELS lint COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/mutants.sh --check)
    # And a list whose mutant edits text that is nowhere, which it must name.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/decoy-mutants.txt
        "Mutant: decoy\nFile: README.md\nFrom: text that is nowhere in it\nTo: other text\nCatch: docs\n")
    lumarix_add_test(mutants_list_decoy LABELS lint
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/mutants.sh --check --list ${CMAKE_CURRENT_BINARY_DIR}/decoy-mutants.txt
        PROPERTIES PASS_REGULAR_EXPRESSION "the mutant decoy: its From is in README.md 0 times, not once")
endif()
