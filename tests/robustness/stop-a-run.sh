#!/usr/bin/env bash
# A run of the window tests, stopped every way a run ends before its time,
# leaves nothing behind, and the same run then passes. Then make and make
# dist, killed mid-way, leave nothing that the next run trusts. In a scratch checkout
# of the tracked files with a build tree of its own, so that the suite's own
# servers are not touched.
# usage: stop-a-run.sh SOURCE_DIR ABI DRIVER WORK_DIR PARTS
#   PARTS: all, or clients: the run's endings and its rerun alone, for an
#   ABI other than the host's. The servers' stops and make's are the same
#   scripts on every ABI, and the servers the host's: the host's run has them.
# Each ending, at a point of the run (ctest started as a terminal starts it,
# SIGINT at its default disposition):
#   int   Ctrl-C: SIGINT to ctest's process group
#   hup   the terminal closed: SIGHUP to the group
#   term  SIGTERM to ctest alone (a CI job cancelled)
#   kill  SIGKILL to ctest alone
#   pipe  the pipe ctest writes to closed under it (ctest ends at its next
#         line, when a test ends; the 5 s count from then)
# The points: "starting", once a display server's folder exists (its server
# may not take clients yet), "servers", once all take clients, and "tests",
# once the first window test runs. Within 5 s of the end no ctest, server,
# watcher, test process or /tmp/lumarix-* folder of the run may be left; a
# decoy's leftovers show that the check names them then. And a server's
# stop, itself sent SIGHUP, SIGINT or SIGTERM with its group as it begins
# and while it runs, leaves none of them either.
set -uo pipefail
usage="usage: stop-a-run.sh SOURCE_DIR ABI DRIVER WORK_DIR all|clients"
[ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
source_dir=$1 abi=$2 driver=$3 work=$4 parts=$5
case $parts in all | clients) ;; *) echo "$usage" >&2; exit 2 ;; esac
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
# shellcheck source=testing/shell/scratch.sh
source "$(dirname "$0")/../../testing/shell/scratch.sh"

rm -rf "$work"
tree=$work/checkout build=$work/checkout/build/$abi
scratch_checkout "$source_dir" "$tree"
(cd "$tree" && LUMARIX_ABI=$abi cmake --preset abi -DBUILD_TESTING=ON >"$work/configure.log" 2>&1 &&
    cmake --build "$build" --target window_tests >"$work/build.log" 2>&1) ||
    { echo "FAIL: cannot build the window tests in $tree"; tail -n 20 "$work/configure.log" "$work/build.log"; exit 1; }

# The run: the servers of every platform of cmake/platforms.txt that has one
# and the window tests on them, and of every driver of cmake/drivers.txt
# that has one, with the surfaceless window tests on it; the wait proof's
# tests last seconds, so that the "tests" point is there long enough to be
# seen on a loaded machine.
table=$tree/cmake/platforms.txt
mapfile -t platforms < <(paste -d' ' <("$tree/scripts/table.sh" "$table") <("$tree/scripts/table.sh" "$table" - system) |
    awk '$2 != "surfaceless" { print $1 }')
[ ${#platforms[@]} -gt 0 ] || { echo "FAIL: no platform of $table has a server"; exit 1; }
drivers=$tree/cmake/drivers.txt
mapfile -t gpus < <(paste -d'|' <("$tree/scripts/table.sh" "$drivers") <("$tree/scripts/table.sh" "$drivers" - server) |
    awk -F'|' '$2 != "none" { print $1 }')
[ ${#gpus[@]} -gt 0 ] || { echo "FAIL: no driver of $drivers has a server"; exit 1; }
served=("${platforms[@]}" "${gpus[@]}")
alternatives=$(IFS='|'; echo "${served[*]}")
on_platforms=$(IFS='|'; echo "${platforms[*]}")
on_gpus=$(IFS='|'; echo "${gpus[*]}")
tests="^(server_($alternatives)_(start|stop)|window_(wait_)?($on_platforms)_$driver|window_(wait_)?surfaceless_($on_gpus))\$"
dirs=$(grep -ohE "/tmp/lumarix-[0-9a-f]+-($alternatives)\b" "$build/tests/CTestTestfile.cmake" | sort -u)
[ "$(wc -l <<<"$dirs")" = ${#served[@]} ] ||
    { echo "FAIL: cannot find the run's ${#served[@]} server folders (${served[*]}) in $build"; exit 1; }

running() {  # PID: true while it runs (a zombie has ended)
    ps -o stat= -p "$1" 2>/dev/null | grep -qv '^Z'
}

left_behind() {  # what of the run is still there: a line each
    local dir pid member
    for dir in $dirs; do
        [ -e "$dir" ] && echo "folder $dir ($(cd "$dir" 2>/dev/null && find . -mindepth 1 -maxdepth 2 | head -n 4 | tr '\n' ' '))"
    done
    for pid in $pids; do
        running "$pid" && echo "process $pid: $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
        # A server's session: what it forked (virgl's server, one a client).
        for member in $(pgrep -s "$pid" 2>/dev/null); do
            running "$member" && echo "process $member: $({ tr '\0' ' ' <"/proc/$member/cmdline"; } 2>/dev/null)"
        done
    done
    pgrep -af -- "$(re "$build")/" | grep -v "^$$ " | sed 's/^/process /'
}

# Runs LIST until it prints nothing, for 5 s at most: what it last printed
# in $what, the seconds it took in $elapsed.
settle() {  # LIST...
    local start=$EPOCHREALTIME
    while :; do
        what=$("$@")
        elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
        [ -z "$what" ] || awk -v e="$elapsed" 'BEGIN { exit !(e >= 5) }' && break
        sleep 0.05
    done
}

# Shown a run that left a process and a folder behind, the check names both
# at 5 s, and not later.
pids=
mkdir -p "${dirs%%$'\n'*}"
cp "$(command -v sleep)" "$build/leftover-decoy"
"$build/leftover-decoy" 60 &
decoy=$!
settle left_behind
grep -q "folder ${dirs%%$'\n'*}" <<<"$what" && grep -qF "$build/leftover-decoy" <<<"$what" &&
    awk -v e="$elapsed" 'BEGIN { exit !(e >= 5 && e < 6) }' &&
    pass "a decoy's leftover process and folder, named after $elapsed s (5 to 6)" ||
    fail "a decoy's leftover process and folder, after $elapsed s (not 5 to 6): [$(tr '\n' ';' <<<"$what")]"
kill -KILL "$decoy"
wait "$decoy" 2>/dev/null
rm -rf "${dirs%%$'\n'*}" "$build/leftover-decoy"

reached() {  # POINT: true once the run is there
    local dir
    case $1 in
    starting)
        for dir in $dirs; do [ -d "$dir" ] && return 0; done
        return 1
        ;;
    servers)
        for dir in $dirs; do [ -s "$dir/env" ] && [ -s "$dir/watcher" ] || return 1; done
        ;;
    tests)
        pgrep -f -- "$(re "$build")/tests/window_tests" >/dev/null || return 1
        ;;
    esac
}

stop_at() {  # ENDING POINT
    local ending=$1 point=$2 ctest group
    log=$work/$ending-$point.log
    if [ "$ending" = pipe ]; then
        # ctest's output goes to a reader that leaves at the point.
        # Once ctest's output ends, read fails at once: it waits then, not to
        # spin; it ends with this test, however that ends, and its reader
        # within 10 minutes whatever happens.
        setsid env --default-signal=INT setpriv --pdeathsig KILL bash -c 'ctest --test-dir "$1" -R "$2" -j4 --output-on-failure | {
            for ((waits = 0; waits < 3000; waits++)); do
                [ ! -e "$3" ] || break
                if IFS= read -r -t 0.2 line; then echo "$line"; elif [ $? -le 128 ]; then sleep 0.2; fi
            done; }' \
            pipe "$build" "$tests" "$work/close" >"$log" 2>&1 &
    else
        setsid env --default-signal=INT setpriv --pdeathsig KILL ctest --test-dir "$build" -R "$tests" -j4 --output-on-failure >"$log" 2>&1 &
    fi
    group=$!
    disown "$group"
    for _ in $(seq 600); do
        reached "$point" && break
        sleep 0.05
    done
    ctest=$(pgrep -g "$group" -x ctest | head -n 1)
    if ! reached "$point" || [ -z "$ctest" ]; then
        fail "$ending at $point: the run did not get there in 30 s, or ended first"
        kill -KILL -- "-$group" 2>/dev/null
        return
    fi
    pids=$(for dir in $dirs; do cat "$dir/pid" "$dir/watcher" 2>/dev/null; done; pgrep -g "$group")
    case $ending in
    int) kill -INT -- "-$group" ;;
    hup) kill -HUP -- "-$group" ;;
    term) kill -TERM "$ctest" ;;
    kill) kill -KILL "$ctest" ;;
    pipe)
        # ctest learns of it at its next line, when a test ends, and dies
        # of SIGPIPE: the 5 s count from then.
        touch "$work/close"
        local waited
        for waited in $(seq 600); do
            kill -0 "$ctest" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$ctest" 2>/dev/null && { fail "pipe at $point: ctest still runs 60 s after its pipe closed"; return; }
        echo "ctest ended $((waited / 10)).$((waited % 10)) s after its pipe closed"
        ;;
    esac
    settle left_behind
    rm -f "$work/close"
    if [ -z "$what" ]; then
        pass "$ending at $point: nothing left after $elapsed s (at most 5)"
    else
        fail "$ending at $point: left after 5 s: $(tr '\n' ';' <<<"$what")"
        # Clear it, so that the next ending starts clean.
        for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done
        pkill -KILL -f -- "$(re "$build")/" 2>/dev/null
        for dir in $dirs; do rm -rf "$dir"; done
    fi
    while kill -0 "$group" 2>/dev/null; do sleep 0.1; done
}

stop_at kill starting
for point in servers tests; do
    for ending in int kill; do stop_at $ending $point; done
done
for ending in hup term pipe; do stop_at $ending tests; done

# A server's stop, sent SIGNAL with its group DELAY seconds after it begins.
# The stop's process is the server's owner, as ctest is the fixtures' owner,
# so that if the signal ends it, the watcher finishes what it began.
signal_the_stop() {  # PLATFORM SIGNAL DELAY
    local platform=$1 signal=$2 delay=$3 dir owner server watcher
    dir=/tmp/lumarix-$(printf '%s' "$work" | sha256sum | cut -c1-12)-stop
    rm -f "$work/go"
    setsid env --default-signal=INT bash -c 'while [ ! -e "$1" ]; do sleep 0.01; done; exec bash "$2" stop "$3" "$4"' \
        stop "$work/go" "$tree/scripts/server.sh" "$platform" "$dir" </dev/null >/dev/null 2>&1 &
    owner=$!
    disown "$owner"
    if ! LUMARIX_SERVER_OWNER=$owner bash "$tree/scripts/server.sh" start "$platform" "$dir" \
        >"$work/stop-$platform.log" 2>&1; then
        fail "$signal to $platform's stop: its server did not start: $(tail -n 3 "$work/stop-$platform.log" | tr '\n' ';')"
        kill -KILL -- "-$owner" 2>/dev/null
        return
    fi
    server=$(cat "$dir/pid") watcher=$(cat "$dir/watcher")
    touch "$work/go"
    sleep "$delay"
    kill "-$signal" -- "-$owner" 2>/dev/null
    # shellcheck disable=SC2317  # called by settle
    stop_left() {
        [ -e "$dir" ] && echo "folder $dir"
        ps -o stat= -s "$server" 2>/dev/null | grep -qv '^Z' && echo "server $server"
        running "$watcher" && echo "watcher $watcher"
    }
    settle stop_left
    if [ -z "$what" ]; then
        pass "$signal to $platform's stop after $delay s: nothing left after $elapsed s (at most 5)"
    else
        fail "$signal to $platform's stop after $delay s: left after 5 s: $(tr '\n' ';' <<<"$what")"
        kill -KILL -- "-$server" "$watcher" "-$owner" 2>/dev/null
        rm -rf "$dir"
    fi
}
# Each server's stop, on the host's run (PARTS all).
server_stops() {
    for platform in "${served[@]}"; do
        for signal in HUP INT TERM; do
            for delay in 0 0.05 0.2; do signal_the_stop "$platform" "$signal" "$delay"; done
        done
    done

    # With nothing to resist it, a stop waits for the server's session to end, not
    # for its zombies to be reaped (which would take its whole grace of 2 s for
    # SIGTERM): well under a second.
    for platform in "${served[@]}"; do
        dir=/tmp/lumarix-$(printf '%s' "$work" | sha256sum | cut -c1-12)-stop
        if bash "$tree/scripts/server.sh" start "$platform" "$dir" >"$work/stop-$platform.log" 2>&1; then
            start=$EPOCHREALTIME
            bash "$tree/scripts/server.sh" stop "$platform" "$dir"
            elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
            awk -v e="$elapsed" 'BEGIN { exit !(e < 1) }' && [ ! -e "$dir" ] &&
                pass "$platform's stop, unresisted, took $elapsed s (under 1)" ||
                fail "$platform's stop, unresisted, took $elapsed s (not under 1), or left $dir"
        else
            fail "$platform's server did not start: $(tail -n 3 "$work/stop-$platform.log" | tr '\n' ';')"
        fi
    done
}
[ "$parts" = clients ] || server_stops

# A server of a run whose PID namespace was killed, as a make's run is when
# the make ends, leaves its folder, which a sweep removes, whoever runs it;
# a live server's folder stays.
sweep_after_a_namespace() {
    local base live dead user=()
    base=/tmp/lumarix-$(printf '%s' "$work" | sha256sum | cut -c1-12)
    live=$base-live dead=$base-dead
    [ "$(id -u)" = 0 ] || user=(--user --map-current-user)
    bash "$tree/scripts/server.sh" start x11 "$live" >"$work/sweep-live.log" 2>&1 ||
        { fail "the sweep's live server did not start: $(tail -n 2 "$work/sweep-live.log" | tr '\n' ' ')"; return; }
    rm -f "$work/sweep-started"
    unshare "${user[@]}" --pid --fork --kill-child --mount-proc -- bash -c \
        'bash "$1" start x11 "$2" >/dev/null && touch "$3" && sleep 60' sweep "$tree/scripts/server.sh" "$dead" \
        "$work/sweep-started" &
    local namespace=$!
    for _ in $(seq 400); do [ -e "$work/sweep-started" ] && break; sleep 0.05; done
    kill -KILL "$namespace"
    wait "$namespace" 2>/dev/null
    [ -d "$dead" ] || fail "a server whose namespace was killed left no folder to sweep"
    # The kernel ends the namespace's processes as it can, on a loaded
    # machine a while after its first one is gone: until then their lock holds.
    for _ in $(seq 100); do flock -n -x "$dead/alive" true 2>/dev/null && break; sleep 0.05; done
    bash "$tree/scripts/server.sh" sweep >"$work/sweep.log" 2>&1
    if [ ! -e "$dead" ] && [ -d "$live" ] && kill -0 "$(cat "$live/pid")" 2>/dev/null; then
        pass "a sweep removes the folder of a server whose namespace was killed, and keeps a live one's"
    else
        fail "a sweep: the dead one's folder $([ -e "$dead" ] && echo kept || echo removed), the live one $([ -d "$live" ] && echo kept || echo removed): $(tr '\n' ' ' <"$work/sweep.log")"
    fi
    bash "$tree/scripts/server.sh" stop x11 "$live"
    rm -rf "$dead"
}
[ "$parts" = clients ] || sweep_after_a_namespace

# And the same run, started again, passes.
if ctest --test-dir "$build" -R "$tests" -j4 --output-on-failure >"$work/rerun.log" 2>&1; then
    pass "the same run, started again, passes: $(grep -c ' Passed ' "$work/rerun.log") tests"
else
    fail "the same run, started again, fails: $(grep -E 'Failed|Not Run' "$work/rerun.log" | tr '\n' ';')"
fi
pids=
[ -z "$(left_behind)" ] && pass "the rerun leaves nothing behind" || fail "the rerun leaves: $(left_behind | tr '\n' ';')"

# make TARGET in the checkout, killed with its process group as soon as the
# command WHEN... is true. Its gzip lingers 2 s after each archive, so that
# the window in which dist writes one is wide enough to hit.
mkdir -p "$work/slow"
printf '#!/bin/sh\n%s "$@" && sleep 2\n' "$(command -v gzip)" >"$work/slow/gzip"
chmod +x "$work/slow/gzip"
killed_make() {  # TARGET WHEN...
    local target=$1 group
    shift
    mkdir -p "$work/tmpdir"
    PATH=$work/slow:$PATH TMPDIR=$work/tmpdir setsid make -C "$tree" "$target" ABI="$abi" >"$work/make-$target.log" 2>&1 &
    group=$!
    disown "$group"
    # Up to 3 minutes: a loaded machine configures slowly.
    for _ in $(seq 9000); do
        "$@" && break
        kill -0 "$group" 2>/dev/null || break
        sleep 0.02
    done
    if ! "$@"; then
        fail "make $target: never got to the point to stop it: $(tail -n 3 "$work/make-$target.log" | tr '\n' ';')"
        return 1
    fi
    kill -KILL -- "-$group"
    while kill -0 "$group" 2>/dev/null; do sleep 0.1; done
}
# Once make has marked the tree: a compile may be under way, or about to be.
building() { [ -e "$build/.building" ]; }
writing_archives() { compgen -G "$tree/out/dist/.*.partial" >/dev/null; }

# A build killed while it builds leaves its tree untrusted: the next build
# starts from clean. (Waiting for the compiler itself missed it on 2 cores.)
touch "$tree/src/lumarix_eglfence.cpp"
if [ "$parts" = all ] && killed_make build building; then
    [ -e "$build/.building" ] && pass "make, killed mid-build, leaves build/$abi/.building" ||
        fail "make, killed mid-build, leaves no build/$abi/.building"
    # From clean: every object of what it builds, the library and the log
    # layer, is built anew, not only the library's, whose source changed.
    touch "$work/before-rebuild"
    if make -C "$tree" build ABI="$abi" >"$work/make-again.log" 2>&1; then
        objects=$(find "$build/src" "$build/liblog" -name '*.o' | wc -l)
        stale=$(find "$build/src" "$build/liblog" -name '*.o' ! -newer "$work/before-rebuild" | sed "s|^$build/||")
        [ "$objects" -gt 0 ] && [ -z "$stale" ] &&
            pass "make, run again, builds the tree from clean: all $objects objects anew" ||
            fail "make, run again, does not build from clean: of $objects objects, not rebuilt: $(head -n 5 <<<"$stale" | tr '\n' ' ')"
    else
        fail "make, run again, fails: $(tail -n 3 "$work/make-again.log" | tr '\n' ';')"
    fi
    [ ! -e "$build/.building" ] && pass "a whole build removes .building" || fail "a whole build leaves .building"
fi

# make dist killed while it writes the archives leaves nothing that
# sha256sum -c accepts, and no archive under its name that is not whole.
if [ "$parts" = all ] && killed_make dist writing_archives; then
    [ ! -e "$tree/out/dist/SHA256SUMS" ] && pass "make dist, killed, leaves no SHA256SUMS" ||
        fail "make dist, killed, leaves a SHA256SUMS"
    broken=$(for archive in "$tree"/out/dist/*.tar.gz; do
        [ -e "$archive" ] && ! gzip -t "$archive" 2>/dev/null && echo "${archive##*/}"; done)
    expect "archives under their names that are not whole, after make dist was killed" "$broken" ""
    # Its staging folder is not in TMPDIR, where no run would remove it:
    # only the run's own folder, which the next run removes. (make 4.4's
    # jobserver leaves its fifo there, a file: make's own.)
    expect "folders make dist, killed, left in its TMPDIR, but the run's own" \
        "$(find "$work/tmpdir" -mindepth 1 -maxdepth 1 -type d ! -name 'lumarix-run-*' -printf '%f\n')" ""
    if TMPDIR=$work/tmpdir make -C "$tree" dist ABI="$abi" >"$work/dist-again.log" 2>&1 &&
        (cd "$tree/out/dist" && sha256sum -c --quiet SHA256SUMS) &&
        ! compgen -G "$tree/out/dist/.*.partial" >/dev/null && [ ! -e "$tree/out/dist/.stage" ]; then
        pass "make dist, run again, writes archives that sha256sum -c accepts, and no .partial or staging folder"
        expect "folders in TMPDIR after make dist ran again" \
            "$(find "$work/tmpdir" -mindepth 1 -maxdepth 1 -type d -printf '%f\n')" ""
    else
        fail "make dist, run again, fails: $(tail -n 3 "$work/dist-again.log" | tr '\n' ';')"
    fi
fi
checks_finish "stopping a run on $abi"
