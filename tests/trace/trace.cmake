add_executable(trace_fake ${CMAKE_CURRENT_LIST_DIR}/trace_fake.cpp)
link_fake_platform(trace_fake)
target_link_libraries(trace_fake PRIVATE test_support)
add_executable(trace_run ${CMAKE_CURRENT_LIST_DIR}/trace_run.cpp)
target_link_libraries(trace_run PRIVATE eglfence test_support gl_context)

# trace, on the host (label trace): the library's probes seen by gdb, on
# Mesa and over the fake EGL, and by perf where the kernel lets it place
# uprobes (skipped, saying why, where it does not).
if(NOT on_host)
    return()
endif()
set(trace bash ${CMAKE_CURRENT_LIST_DIR}/trace-probes.sh)
# trace_gdb also runs docs/tracing.md's gdb command file on the demo's JVM.
set(jvm_app)
if(LUMARIX_RUNS_JVM)
    set(jvm_app ${PROJECT_SOURCE_DIR}/docs/tracing.md
        sh ${PROJECT_BINARY_DIR}/demo/run-demo-${LUMARIX_DEFAULT_DRIVER}.sh
        ${CMAKE_CURRENT_BINARY_DIR}/trace-gdb.png 32)
endif()
lumarix_add_test(trace_gdb LABELS trace docs
    COMMAND ${trace} gdb $<TARGET_FILE:trace_run> $<TARGET_FILE:trace_fake> ${jvm_app}
    ENVIRONMENT ${library_path} ${default_environment} PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
# A uprobe is a breakpoint written into every process that maps the
# library, and valgrind runs it as a SIGTRAP: the perf tests run alone
# in the tree (and hold a lock against other trees, testing/shell/uprobes.sh).
lumarix_add_test(trace_perf LABELS trace
    COMMAND ${trace} perf $<TARGET_FILE:trace_run> $<TARGET_FILE:eglfence>
    ENVIRONMENT ${library_path} ${default_environment}
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:" SKIP_REGULAR_EXPRESSION "SKIPPED:" RUN_SERIAL ON)
