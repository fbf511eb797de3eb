# JOGL, a Java GL framework, as a client of the library. Debian has JOGL's
# natives for amd64 alone (there is no armhf JOGL, and the arm64 one is not
# multi-arch), so it runs on x86_64 only.
set(jogl_jars /usr/share/java/jogl2.jar /usr/share/java/gluegen2-rt.jar)
if(LUMARIX_RUNS_JVM AND NOT CMAKE_CROSSCOMPILING)
    foreach(jar IN LISTS jogl_jars)
        if(NOT EXISTS ${jar})
            message(FATAL_ERROR "no ${jar} (apt-get install libjogl2-java libjogl2-jni)")
        endif()
    endforeach()
    add_jar(jogl_fence SOURCES ${CMAKE_CURRENT_LIST_DIR}/com/velmar/lumarix/photoeditor/JoglFence.java
        INCLUDE_JARS filter_stack gl_test_context ${jogl_jars})
endif()

# jogl, on the host's JVMs and every driver (jogl_<driver>_jdk<N>, labels window,
# x11 and jogl): JOGL as a client of the library, on the X11 server, with the
# EGL spy preloaded; and each decoy of wrong_wait/wrong-waits.txt under JOGL,
# whose fault the spy must name when the JVM exits.
if(NOT TARGET jogl_fence)
    return()
endif()
lumarix_platform_server(x11 start stop run)
lumarix_platform_test_properties(x11 server)
# lumarix_jogl_launcher(SCRIPT ENVIRONMENT [LIBRARY_FIRST DIR] [JDK N]): JoglFence on
# the host's JVM, the spy preloaded by name, found on the library path
# (LD_PRELOAD splits a path at spaces).
function(lumarix_jogl_launcher script environment)
    lumarix_java_launcher(${script} MAIN com.velmar.lumarix.photoeditor.JoglFence
        JARS jogl_fence filter_stack gl_test_context ${jogl_jars}
        NATIVE fence_gl_test egl_spy LIBRARY_PATH /usr/lib/jni ${ARGN}
        ENVIRONMENT ${environment} LD_PRELOAD=$<TARGET_FILE_NAME:egl_spy>)
endfunction()
foreach(jdk IN LISTS LUMARIX_JDKS)
    foreach(driver IN LISTS drivers)
        lumarix_driver_environment(${driver} environment)
        set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jogl-${driver}-jdk${jdk}.sh)
        lumarix_jogl_launcher(${launcher} "${environment}" JDK ${jdk})
        lumarix_add_test(jogl_${driver}_jdk${jdk} LABELS window x11 jogl driver COMMAND ${run} sh ${launcher} 100
            DRIVER ${driver} PROPERTIES ${server}
                FAIL_REGULAR_EXPRESSION "FAIL:;${LUMARIX_JVM_WARNING}"
                PASS_REGULAR_EXPRESSION "JoglFence: [0-9]+ passed, 0 failed\negl spy: the library created [1-9][0-9]* syncs")
    endforeach()
endforeach()
foreach(name IN LISTS spy_decoys)
    lumarix_table_row(${wait_decoy_table} ${name} row spy)
    set(launcher ${CMAKE_CURRENT_BINARY_DIR}/jogl-decoy-${name}.sh)
    lumarix_jogl_launcher(${launcher} "${default_environment}" LIBRARY_FIRST $<TARGET_FILE_DIR:decoy_${name}>)
    lumarix_add_test(decoy_${name}_jogl LABELS window x11 jogl COMMAND ${run} sh ${launcher} 20
        PROPERTIES ${server} PASS_REGULAR_EXPRESSION "FAIL: egl spy: ${row_SPY}"
            FAIL_REGULAR_EXPRESSION "${LUMARIX_JVM_WARNING}")
endforeach()
