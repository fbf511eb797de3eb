# shellcheck shell=bash
# What the kernel's uprobes ask of the tests that place them (perf, bpftrace).

# perf's probe events are named for the whole machine (sdt_lumarix_eglfence:*),
# whichever tree placed them: a run that places, records and deletes them
# holds this lock from the first until it exits, so that two trees' runs,
# or two CI jobs on one host, never delete or count each other's.
perf_lock() {  # holds the lock until the shell exits, or fails after 100 s
    # In /run/lock, which every Debian root of scripts/debian-root.sh shares
    # with the host: the events are the kernel's, one set for all.
    local lock=/run/lock/lumarix-eglfence-perf.lock
    [ -d /run/lock ] && [ -w /run/lock ] || lock=/tmp/lumarix-eglfence-perf.lock
    exec {perf_lock_fd}>>"$lock" && flock -w 100 "$perf_lock_fd" ||
        { echo "FAIL: another run has held $lock for 100 s"; exit 1; }
}

# A uprobe names its file in a line of the kernel's uprobe_events, split at
# white space, so a path with a space places nothing (perf still says "Added
# new event"); and perf and bpftrace follow a symbolic link to the path. A
# hard link is the same file under a name of its own: probes placed through
# it fire in a process that loaded the library by its own path.
uprobe_path() {  # LIBRARY FOLDER: LIBRARY's path, or a hard link to it in FOLDER
    if [[ $1 != *[[:space:]]* ]]; then
        echo "$1"
    elif [[ $2 != *[[:space:]]* ]] && ln -f "$1" "$2/${1##*/}" 2>/dev/null; then
        echo "$2/${1##*/}"
    else
        echo "SKIPPED: the library's path has a space, which a uprobe cannot name, and $2 is on another file system than it (or has one too), so no hard link can stand in: $1"
        return 1
    fi
}
