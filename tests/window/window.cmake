add_executable(window_tests ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp)
target_link_libraries(window_tests PRIVATE eglfence test_support wait_proof gl_context egl_spy_object
    GTest::gtest Threads::Threads)
set_target_properties(window_tests PROPERTIES ENABLE_EXPORTS ON)

# window, on every platform of cmake/platforms.txt and every driver
# (window_<platform>_<driver>, labels window and the platform): frames of
# draw, fence, swap and fence on a window, with the EGL spy linked in. Each
# platform's server is a fixture of this tree's own: started before its
# tests, stopped after them, even after one was killed. And the window's
# wait proof shown the wait decoys, which it must fail.
foreach(platform IN LISTS LUMARIX_PLATFORMS)
    lumarix_platform_server(${platform} start stop run)
    lumarix_platform_test_properties(${platform} server)
    lumarix_platform_system(${platform} system)
    if(NOT system STREQUAL "surfaceless")
        lumarix_add_test(server_${platform}_start COMMAND ${start} LABELS window ${platform}
            PROPERTIES FIXTURES_SETUP server_${platform})
        lumarix_add_test(server_${platform}_stop COMMAND ${stop} LABELS window ${platform}
            PROPERTIES FIXTURES_CLEANUP server_${platform})
    endif()
    foreach(driver IN LISTS drivers)
        lumarix_driver_witness(${driver} witness)
        set(window ${run} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:window_tests>
            --platform=${system})
        lumarix_add_test(window_${platform}_${driver} LABELS window ${platform} driver
            COMMAND ${window} --frames=50 --gtest_filter=Window.*
            DRIVER ${driver} ENVIRONMENT ${library_path} PROPERTIES ${server})
        lumarix_add_test(window_wait_${platform}_${driver} LABELS window ${platform} driver
            COMMAND ${window} --gtest_filter=WindowWait.*
            DRIVER ${driver} ENVIRONMENT ${library_path} ${witness} PROPERTIES ${server})
    endforeach()
endforeach()
foreach(name IN LISTS wait_decoys)
    lumarix_add_test(decoy_${name}_window_wait LABELS window surfaceless
        COMMAND window_tests --platform=surfaceless --gtest_filter=WindowWait.*
        ENVIRONMENT "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:decoy_${name}>:$<TARGET_FILE_DIR:velmar_log>" ${default_environment}
        PROPERTIES PASS_REGULAR_EXPRESSION "${not_covered}")
endforeach()
