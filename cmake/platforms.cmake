# LUMARIX_PLATFORMS: the window platforms of platforms.txt, the first the
# default of the demo.
# lumarix_platform_server(PLATFORM OUT_START OUT_STOP OUT_RUN): the commands
# that start and stop its server for this build tree, and the prefix that
# runs a command with the server's environment (tests/platform-server.sh).
include(${CMAKE_CURRENT_LIST_DIR}/table.cmake)
set(LUMARIX_PLATFORM_TABLE ${CMAKE_CURRENT_LIST_DIR}/platforms.txt)
lumarix_table_names(${LUMARIX_PLATFORM_TABLE} LUMARIX_PLATFORMS)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMARIX_PLATFORM_TABLE})

function(lumarix_platform_server platform start stop run)
    lumarix_table_row(${LUMARIX_PLATFORM_TABLE} "${platform}" row server)
    # Short and of this tree alone: a Unix socket's path has room for 107
    # bytes, and two build trees' suites may run at once.
    string(SHA256 tree "${PROJECT_BINARY_DIR}")
    string(SUBSTRING ${tree} 0 12 tree)
    set(dir /tmp/lumarix-${tree}-${platform})
    set(script bash ${PROJECT_SOURCE_DIR}/tests/platform-server.sh)
    set(${start} ${script} start ${platform} ${dir} PARENT_SCOPE)
    set(${stop} ${script} stop ${platform} ${dir} PARENT_SCOPE)
    set(${run} ${script} run ${platform} ${dir} PARENT_SCOPE)
endfunction()
