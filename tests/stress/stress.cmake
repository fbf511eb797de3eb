add_executable(stress_tests ${CMAKE_CURRENT_LIST_DIR}/stress_test.cpp)
target_link_libraries(stress_tests PRIVATE GTest::gtest)
link_fake_platform(stress_tests REAL_LOG)
target_link_libraries(stress_tests PRIVATE test_support)
add_executable(mesa_stress_tests ${CMAKE_CURRENT_LIST_DIR}/mesa_stress_test.cpp)
target_link_libraries(mesa_stress_tests PRIVATE eglfence test_support gl_context GTest::gtest Threads::Threads)

# stress: long runs over the fake EGL with the real log layer. The
# sequential run at its full count, the threads with modest counts; the
# threads at their full count are label full, for `make stress`. Sanitizers
# hold freed memory back on purpose, so they skip the memory check. Each run
# must print the counts that the docs give (testing/shell/expect-run.sh), read here: so a
# count cut here, or a run that stops short, is seen. And the long runs on
# each driver of Mesa (labels mesa and driver too).
function(lumarix_documented_count file pattern out)
    file(READ ${PROJECT_SOURCE_DIR}/${file} text)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${file} gives no count matching '${pattern}'")
    endif()
    string(REPLACE "," "" count "${CMAKE_MATCH_1}")
    set(${out} ${count} PARENT_SCOPE)
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/testing.md)
lumarix_documented_count(docs/testing.md "- ([0-9,]+) fence calls over the fake EGL" calls)
lumarix_documented_count(README.md "MemoryStaysFlat` \\(([0-9,]+) calls\\)" readme_calls)
lumarix_documented_count(docs/testing.md "- ([0-9,]+) threads of [0-9,]+ calls each" threads)
lumarix_documented_count(README.md "OneWholeLineEach` \\(([0-9,]+) threads\\)" readme_threads)
lumarix_documented_count(docs/testing.md "threads of ([0-9,]+) calls each" thread_calls)
lumarix_documented_count(docs/testing.md "full count of ([0-9,]+) calls" full_calls)
lumarix_documented_count(docs/testing.md "- ([0-9,]+) on Mesa's llvmpipe" mesa_default_calls)
lumarix_documented_count(docs/testing.md "llvmpipe, ([0-9,]+) on softpipe, zink and virgl" mesa_other_calls)
lumarix_documented_count(README.md "\\(([0-9,]+) calls on llvmpipe" readme_mesa_default_calls)
lumarix_documented_count(README.md "calls on llvmpipe, ([0-9,]+) on softpipe, zink and virgl" readme_mesa_other_calls)
set(counts ${expect_run} 0)
set(memory_check)
if(LUMARIX_SANITIZER)
    set(memory_check --check-memory=0)
endif()
lumarix_add_test(stress LABELS stress
    COMMAND ${counts} "^stress: ${calls} calls " "^stress: ${readme_calls} calls "
            "^faults: ${threads} threads x ${thread_calls} calls;" "^faults: ${readme_threads} threads "
        -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:stress_tests>
            --calls=1000000 --threads=32 --thread-calls=2000 ${memory_check}
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
lumarix_add_test(stress_full LABELS stress full
    COMMAND ${counts} "^faults: ${threads} threads x ${full_calls} calls;"
        -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:stress_tests>
            --gtest_filter=*Threads* --threads=32 --thread-calls=100000
    PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
# On Mesa, the default driver carries the long run; the others a few
# thousand calls, enough to see memory grow.
foreach(driver IN LISTS drivers)
    if(driver STREQUAL LUMARIX_DEFAULT_DRIVER)
        set(calls 100000)
        set(documented ${mesa_default_calls} ${readme_mesa_default_calls})
    else()
        set(calls 3000)
        set(documented ${mesa_other_calls} ${readme_mesa_other_calls})
    endif()
    list(TRANSFORM documented PREPEND "^mesa stress: ")
    list(TRANSFORM documented APPEND " calls ")
    lumarix_add_test(mesa_stress_${driver} LABELS mesa stress driver
        COMMAND ${counts} ${documented} -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mesa_stress_tests>
            --calls=${calls} ${memory_check}
        DRIVER ${driver} ENVIRONMENT ${library_path} PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
endforeach()
