# In the JVM: the app's class in both declaration forms.
if(LUMARIX_RUNS_JVM)
    add_jar(fence_in_jvm_instance SOURCES ${CMAKE_CURRENT_LIST_DIR}/com/velmar/lumarix/photoeditor/FenceInJvm.java
        INCLUDE_JARS filter_stack gl_test_context)
    add_jar(fence_in_jvm_static SOURCES ${CMAKE_CURRENT_LIST_DIR}/com/velmar/lumarix/photoeditor/FenceInJvm.java
        ${CMAKE_CURRENT_LIST_DIR}/static/com/velmar/lumarix/photoeditor/FilterStack.java INCLUDE_JARS gl_test_context)
endif()

# jvm, on every driver and every OpenJDK of the release (jvm_<form>_<driver>_jdk<N>):
# the app's class in both declaration forms, loaded by name through
# java.library.path, with the test-only GL helper; the JVM's wait proof
# shown the wait decoys, which it must fail (on the default JDK); and native
# access as an app enables it, on each JDK that can refuse it.
if(NOT LUMARIX_RUNS_JVM)
    return()
endif()
foreach(jdk IN LISTS LUMARIX_JDKS)
    foreach(driver IN LISTS drivers)
        lumarix_driver_environment(${driver} environment)
        foreach(form instance static)
            set(jars fence_in_jvm_${form} gl_test_context)
            if(form STREQUAL instance)
                list(APPEND jars filter_stack)
            endif()
            set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jvm-${form}-${driver}-jdk${jdk}.sh)
            lumarix_java_launcher(${launcher} MAIN com.velmar.lumarix.photoeditor.FenceInJvm JDK ${jdk}
                JARS ${jars} NATIVE fence_gl_test ENVIRONMENT ${environment})
            # The JVM says which JDK it is (-showversion): the one the test
            # is named for, and the app's class passed in it.
            lumarix_add_test(jvm_${form}_${driver}_jdk${jdk} LABELS jvm driver COMMAND sh ${launcher} ${form} 200
                DRIVER ${driver} PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL:;${LUMARIX_JVM_WARNING}"
                PASS_REGULAR_EXPRESSION "openjdk version \"${jdk}[.\"].*FenceInJvm: [0-9]+ passed, 0 failed")
        endforeach()
    endforeach()
endforeach()
foreach(name IN LISTS wait_decoys)
    set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jvm-static-decoy-${name}.sh)
    lumarix_java_launcher(${launcher} MAIN com.velmar.lumarix.photoeditor.FenceInJvm
        JARS fence_in_jvm_static gl_test_context NATIVE fence_gl_test
        LIBRARY_FIRST $<TARGET_FILE_DIR:decoy_${name}> ENVIRONMENT ${default_environment})
    lumarix_add_test(decoy_${name}_jvm LABELS jvm COMMAND sh ${launcher} static 2
        PROPERTIES PASS_REGULAR_EXPRESSION "FAIL: the wait proof: fail: ${not_covered}"
            FAIL_REGULAR_EXPRESSION "${LUMARIX_JVM_WARNING}")
endforeach()

# Native access under --illegal-native-access=deny, on each JDK of 24 or
# later: each way an app is run, with what enables it (which must pass) and
# without (which must fail as the JDK says). The app's class and a main that
# loads the library and calls the entry, with no GL context: on the class
# path, as a named module, and as an executable JAR, whose manifest enables
# it or not.
set(deny_jdks)
foreach(jdk IN LISTS LUMARIX_JDKS)
    if(jdk GREATER_EQUAL 24)
        list(APPEND deny_jdks ${jdk})
    endif()
endforeach()
if(NOT deny_jdks)
    # Registered, and shown by ctest as not run: no JDK here refuses.
    list(JOIN LUMARIX_JDKS " " offered)
    message(STATUS "jvm_native_access: not run: this release offers OpenJDK ${offered}, none of which "
        "refuses native access (24 and later do, under --illegal-native-access=deny)")
    lumarix_add_test(jvm_native_access LABELS jvm COMMAND false PROPERTIES DISABLED TRUE)
    return()
endif()
set(app_source ${PROJECT_BINARY_DIR}/src/java/com/velmar/lumarix/photoeditor/FilterStack.java)
set(probe_source ${CMAKE_CURRENT_LIST_DIR}/access/com/velmar/lumarix/photoeditor/NativeAccessProbe.java)
set(probe com.velmar.lumarix.photoeditor.NativeAccessProbe)
set(module com.velmar.lumarix.photoeditor)
foreach(manifest enabled plain)
    add_jar(native_access_${manifest} SOURCES ${app_source} ${probe_source}
        ENTRY_POINT ${probe} MANIFEST ${CMAKE_CURRENT_LIST_DIR}/access/${manifest}.mf)
endforeach()
add_jar(native_access_module SOURCES ${app_source} ${probe_source} ${CMAKE_CURRENT_LIST_DIR}/access/module-info.java)
get_target_property(app_jar native_access_enabled JAR_FILE)
get_target_property(plain_jar native_access_plain JAR_FILE)
get_target_property(module_jar native_access_module JAR_FILE)
set(loaded "native access: the library loaded, and the entry returned")
set(refused "Caused by: java.lang.IllegalCallerException: Illegal native access from ")
# access_case(JDK NAME EXPECT OPTION... RUN ARGUMENT...): jvm_native_access_NAME_jdkJDK,
# under deny, with the options, running as RUN says; EXPECT is LOADED, or
# what the refusal names.
function(access_case jdk name expect)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "RUN")
    set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jvm-native-access-${name}-jdk${jdk}.sh)
    lumarix_java_launcher(${launcher} JDK ${jdk} MAIN ${probe}
        OPTIONS --illegal-native-access=deny ${arg_UNPARSED_ARGUMENTS} RUN ${arg_RUN})
    if(expect STREQUAL "LOADED")
        set(pass "${loaded}")
    else()
        set(pass "${refused}${expect}")
    endif()
    lumarix_add_test(jvm_native_access_${name}_jdk${jdk} LABELS jvm COMMAND sh ${launcher}
        PROPERTIES PASS_REGULAR_EXPRESSION "${pass}" FAIL_REGULAR_EXPRESSION "${LUMARIX_JVM_WARNING}")
endfunction()
foreach(jdk IN LISTS deny_jdks)
    # What every JVM test fails on, shown to be what this JDK prints where
    # native access is not enabled.
    set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jvm-native-access-warned-jdk${jdk}.sh)
    lumarix_java_launcher(${launcher} JDK ${jdk} MAIN ${probe} OPTIONS RUN -cp ${app_jar} ${probe})
    lumarix_add_test(jvm_native_access_warned_jdk${jdk} LABELS jvm COMMAND sh ${launcher}
        PROPERTIES PASS_REGULAR_EXPRESSION "${LUMARIX_JVM_WARNING} in java.lang.System has been called")
    access_case(${jdk} classpath_enabled LOADED --enable-native-access=ALL-UNNAMED RUN -cp ${app_jar} ${probe})
    access_case(${jdk} classpath_refused "an unnamed module" RUN -cp ${app_jar} ${probe})
    access_case(${jdk} module_enabled LOADED --enable-native-access=${module}
        RUN --module-path ${module_jar} -m ${module}/${probe})
    access_case(${jdk} module_refused "module ${module}" RUN --module-path ${module_jar} -m ${module}/${probe})
    # ALL-UNNAMED covers the class path alone, never a named module.
    access_case(${jdk} module_all_unnamed_refused "module ${module}" --enable-native-access=ALL-UNNAMED
        RUN --module-path ${module_jar} -m ${module}/${probe})
    access_case(${jdk} jar_enabled LOADED RUN -jar ${app_jar})
    access_case(${jdk} jar_refused "an unnamed module" RUN -jar ${plain_jar})
endforeach()
