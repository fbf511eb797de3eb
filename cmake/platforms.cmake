# LUMARIX_PLATFORMS: the window platforms of platforms.txt, the first the
# default of the demo.
# lumarix_platform_server(PLATFORM OUT_START OUT_STOP OUT_RUN): the commands
# that start and stop its server for this build tree, and the prefix that
# runs a command with the server's environment (scripts/server.sh).
# lumarix_platform_system(PLATFORM OUT): its window system (surfaceless, x11
# or wayland), what the programs are told with --platform=.
# lumarix_platform_test_properties(PLATFORM OUT): the CTest properties of a
# test that runs on the platform: the server's fixture (server_PLATFORM,
# which tests/CMakeLists.txt registers), and on X11 the screen's lock.
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/servers.cmake)
set(LUMARIX_PLATFORM_TABLE ${CMAKE_CURRENT_LIST_DIR}/platforms.txt)
lumarix_table_names(${LUMARIX_PLATFORM_TABLE} LUMARIX_PLATFORMS)

function(lumarix_platform_server platform start stop run)
    lumarix_table_row(${LUMARIX_PLATFORM_TABLE} "${platform}" row server)
    lumarix_server_commands(${platform} ${start} ${stop} ${run})
    return(PROPAGATE ${start} ${stop} ${run})
endfunction()

function(lumarix_platform_system platform out)
    lumarix_table_row(${LUMARIX_PLATFORM_TABLE} "${platform}" row system)
    if(NOT row_SYSTEM MATCHES "^(surfaceless|x11|wayland)$")
        message(FATAL_ERROR "platform ${platform}: no window system '${row_SYSTEM}' in the code; "
            "the systems are surfaceless, x11 and wayland (CONTRIBUTING.md: a new one)")
    endif()
    set(${out} ${row_SYSTEM} PARENT_SCOPE)
endfunction()

function(lumarix_platform_test_properties platform out)
    lumarix_platform_system(${platform} system)
    set(properties)
    if(NOT system STREQUAL "surfaceless")
        list(APPEND properties FIXTURES_REQUIRED server_${platform})
    endif()
    # Windows on one X screen overlap, and what the server shows of an
    # obscured window is another's: one window test at a time on each X
    # server.
    if(system STREQUAL "x11")
        list(APPEND properties RESOURCE_LOCK ${platform}_screen)
    endif()
    set(${out} ${properties} PARENT_SCOPE)
endfunction()
