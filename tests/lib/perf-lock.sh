# shellcheck shell=bash
# perf's probe events are named for the whole machine (sdt_lumarix_eglfence:*),
# whichever tree placed them: a run that places, records and deletes them
# holds this lock from the first until it exits, so that two trees' runs,
# or two CI jobs on one host, never delete or count each other's.
perf_lock() {  # holds the lock until the shell exits, or fails after 100 s
    local lock=/tmp/lumarix-eglfence-perf.lock
    exec {perf_lock_fd}>>"$lock" && flock -w 100 "$perf_lock_fd" ||
        { echo "FAIL: another run has held $lock for 100 s"; exit 1; }
}
