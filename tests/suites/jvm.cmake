# jvm, on every driver: the app's class in both declaration forms, loaded by
# name through java.library.path on the ABI's JVM, with the test-only GL
# helper; and the JVM's wait proof shown the wait decoys, which it must fail.
if(NOT LUMARIX_RUNS_JVM)
    return()
endif()
foreach(driver IN LISTS drivers)
    lumarix_driver_environment(${driver} environment)
    foreach(form instance static)
        set(jars fence_in_jvm_${form} gl_test_context)
        if(form STREQUAL instance)
            list(APPEND jars filter_stack)
        endif()
        set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jvm-${form}-${driver}.sh)
        lumarix_java_launcher(${launcher} MAIN com.velmar.lumarix.photoeditor.FenceInJvm
            JARS ${jars} NATIVE fence_gl_test ENVIRONMENT ${environment})
        lumarix_add_test(jvm_${form}_${driver} LABELS jvm driver COMMAND sh ${launcher} ${form} 200
            DRIVER ${driver} PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:")
    endforeach()
endforeach()
foreach(name IN LISTS wait_decoys)
    set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jvm-static-decoy-${name}.sh)
    lumarix_java_launcher(${launcher} MAIN com.velmar.lumarix.photoeditor.FenceInJvm
        JARS fence_in_jvm_static gl_test_context NATIVE fence_gl_test
        LIBRARY_FIRST $<TARGET_FILE_DIR:decoy_${name}> ENVIRONMENT ${default_environment})
    lumarix_add_test(decoy_${name}_jvm LABELS jvm COMMAND sh ${launcher} static 2
        PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: the wait proof: fail: ${not_covered}")
endforeach()
