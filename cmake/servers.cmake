# lumarix_server_commands(NAME OUT_START OUT_STOP OUT_RUN): the commands that
# start and stop the server of NAME (a window platform of platforms.txt, or
# a driver of drivers.txt that has one) for this build tree, and the prefix
# that runs a command as its client (scripts/server.sh).
function(lumarix_server_commands name start stop run)
    # Short and of this tree alone: a Unix socket's path has room for 107
    # bytes, and two build trees' suites may run at once.
    string(SHA256 tree "${PROJECT_BINARY_DIR}")
    string(SUBSTRING ${tree} 0 12 tree)
    set(dir /tmp/lumarix-${tree}-${name})
    set(script bash ${PROJECT_SOURCE_DIR}/scripts/server.sh)
    set(${start} ${script} start ${name} ${dir} PARENT_SCOPE)
    set(${stop} ${script} stop ${name} ${dir} PARENT_SCOPE)
    set(${run} ${script} run ${name} ${dir} PARENT_SCOPE)
endfunction()
