#!/usr/bin/env bash
# What a run of make promises, in a scratch checkout of the tracked files:
#   - one run at a time in a checkout: a second is refused at once, naming
#     the live process that holds the lock, and so is one beside a run in a
#     Debian root of the checkout;
#   - a run ends with its make: a SIGKILL or SIGTERM of the make, or a
#     SIGINT of its group, leaves no process of it after 5 s (a server's
#     session of its own included), its TMPDIR folder gone and the lock
#     free, the next run starting at once; where a signal lets it, the last
#     line says so; a run killed with its keeper is said and swept by the
#     next; and so where the machine allows no PID namespace (a session of
#     its own, said), for SIGTERM and SIGINT; and none of this counts or
#     kills a second checkout's run beside it;
#   - one demo right after another, on two window platforms, passes.
# With the stand-ins of make-stubs.sh; make demo runs for real, on the host.
# usage: run-promises.sh SOURCE_DIR WORK_DIR
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: run-promises.sh SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$1 work=$2
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/../../testing/shell/checks.sh"
# shellcheck source=testing/shell/scratch.sh
source "$(dirname "$0")/../../testing/shell/scratch.sh"
# shellcheck source=tests/robustness/make-stubs.sh
source "$(dirname "$0")/make-stubs.sh"
# One run at a time in a checkout: while one runs its tests, a second
# make test, or a make clean, is refused at once, naming the first and the
# live process that holds the lock, and the first passes; the tree is left
# as it was.
: >"$calls"
rm -f "$work/release"
(cd "$tree" && PATH=$work/bin:$PATH user_make HOLD=1 test ABI=x86_64 >"$work/first.log" 2>&1) &
first=$!
for _ in $(seq 600); do grep -q '^ctest ' "$calls" 2>/dev/null && break; sleep 0.05; done
for second in test clean; do
    out=$(cd "$tree" && PATH=$work/bin:$PATH user_make "$second" ABI=x86_64 2>&1)
    status=$?
    holder=$(sed -n 's/.*held by process \([0-9]*\) .*/\1/p' <<<"$out")
    [ "$status" -ne 0 ] && grep -q "^make $second: another run in this checkout is going on (make test, process [0-9]*" <<<"$out" &&
        [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null && [ -d "$tree/build/x86_64" ] &&
        pass "make $second beside a running make test is refused: $(head -n 1 <<<"$out")" ||
        fail "make $second beside a running make test: status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"
done
touch "$work/release"
wait "$first"
first_status=$?
rm -f "$work/release"
expect "the make test that ran first: status ($(tail -n 1 "$work/first.log"))" "$first_status" 0

# A run ends with its make, however the make ends: SIGNAL once the run is
# at POINT (build: cmake --build; tests: ctest, with a server of its own
# session), SIGKILL and SIGTERM to the make alone (a kill, a CI job's or
# timeout's end), SIGINT to its process group (a Ctrl-C: make sent SIGINT
# alone waits for its children, which a terminal's signals reach too).
# Within 5 s no process of the run is left, its TMPDIR folder is gone and
# the lock free; the next run starts at once. Beside them, a stand-in of a
# second checkout's run of this test, which none may count or kill.
TMPDIR=/tmp setsid sleep 3601.7 </dev/null >/dev/null 2>&1 &
foreign=$!
run_processes() {  # the stand-ins' processes of this test that still run
    local pid
    pgrep -af -- "^bash $(re "$work")/bin/" | grep -v "^$$ "
    # A stand-in's sleep is this test's by its TMPDIR, under WORK_DIR: a
    # second checkout's run of this test sleeps the same words.
    for pid in $(pgrep -f -- "^sleep (3601|31|61)\\.7$"); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q "^TMPDIR=$(re "$work")/" &&
            ps -o pid=,args= -p "$pid"
    done
    true
}
killed_top() {  # SIGNAL POINT [BIN]: BIN's stand-ins first on the path, and no server
    local signal=$1 point=$2 top waited=0 lock="$tree/.run.lock" marker path=$work/bin:$PATH server=1
    [ -z "${3:-}" ] || { path=$3:$path; server=; }
    marker=$work/ctest-ran
    [ "$point" = build ] && marker=$work/building
    local slow_build=0
    [ "$point" = build ] && slow_build=31.7
    rm -f "$work/ctest-ran" "$work/building" "$work/ctest-tmpdir"
    : >"$calls"
    (cd "$tree" && exec setsid env --default-signal=INT -i PATH="$path" HOME="$HOME" SLOW=61.7 SLOW_BUILD=$slow_build SERVER=$server \
        TMPDIR="$work/tmp" make test ABI=x86_64 >"$work/killed-$signal-$point.log" 2>&1) &
    top=$!
    for _ in $(seq 600); do [ -e "$marker" ] && break; sleep 0.05; done
    [ -e "$marker" ] || { fail "SIG$signal at $point: the run never got there: $(tail -n 2 "$work/killed-$signal-$point.log" | tr '\n' ' ')"; kill -KILL "$top"; return; }
    # The make itself: its process is the subshell's, which exec'd it, and
    # the leader of its group.
    if [ "$signal" = INT ]; then kill -INT -- "-$top"; else kill "-$signal" "$top"; fi
    start=$EPOCHREALTIME
    while [ -n "$(run_processes)" ] || ! flock -n "$lock" true; do
        waited=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
        awk -v w="$waited" 'BEGIN { exit !(w >= 5) }' && break
        sleep 0.05
    done
    left=$(run_processes)
    if [ -z "$left" ] && flock -n "$lock" true && [ -z "$(ls -A "$work/tmp")" ]; then
        pass "SIG$signal to make at $point: nothing of the run left after $waited s (at most 5), its TMPDIR folder gone, the lock free"
    else
        fail "SIG$signal to make at $point, after 5 s: processes [$(tr '\n' ';' <<<"$left")], TMPDIR [$(ls -A "$work/tmp" | tr '\n' ' ')], lock $(flock -n "$lock" true && echo free || echo held)"
        awk '{ print $1 }' <<<"$left" | xargs -r kill -KILL 2>/dev/null
    fi
    wait "$top" 2>/dev/null
    if [ "$signal" != KILL ]; then
        grep -q "^make test: stopped by SIG$signal; the run's processes are ended, its lock free$" "$work/killed-$signal-$point.log" &&
            pass "SIG$signal to make at $point: the run's last line says so" ||
            fail "SIG$signal to make at $point: the run's last lines: $(tail -n 2 "$work/killed-$signal-$point.log" | tr '\n' ' ')"
    fi
    stubbed_make test ABI=x86_64 LABELS=unit
    expect "SIG$signal to make at $point: the next make test, at once: status ($(tail -n 1 <<<"$out"))" "$status" 0
}
mkdir -p "$work/tmp"
killed_top KILL build
killed_top TERM build
for signal in KILL TERM INT; do killed_top "$signal" tests; done
# Where the machine allows no PID namespace (unshare refuses), the run is a
# session of its own, which a signal to the make ends all the same (but for
# a server's session of its own, which its watcher ends).
mkdir -p "$work/no-namespace"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/no-namespace/unshare"
chmod +x "$work/no-namespace/unshare"
for signal in TERM INT; do killed_top "$signal" tests "$work/no-namespace"; done
grep -q "^make test: this machine allows no PID namespace here (unshare): the run is not tied to its make$" "$work/killed-INT-tests.log" &&
    pass "a run with no PID namespace says so" ||
    fail "a run with no PID namespace: its first lines: $(head -n 2 "$work/killed-INT-tests.log" | tr '\n' ' ')"
# The run's TMPDIR was a folder of its own, in the TMPDIR it was given.
stubbed_make TMPDIR="$work/tmp" test ABI=x86_64 LABELS=unit
[[ $(cat "$work/ctest-tmpdir" 2>/dev/null) == "$work/tmp/lumarix-run-"* ]] && [ -z "$(ls -A "$work/tmp")" ] &&
    pass "a run's TMPDIR is a folder of its own ($(cat "$work/ctest-tmpdir")), gone at its end" ||
    fail "a run's TMPDIR: '$(cat "$work/ctest-tmpdir" 2>/dev/null)', left: $(ls -A "$work/tmp" | tr '\n' ' ')"
# Its keeper killed too (the whole group): the lock's line is left, which
# the next run says it clears, and its folder, which it removes.
: >"$calls"
(cd "$tree" && exec setsid env -i PATH="$work/bin:$PATH" HOME="$HOME" SLOW=61.7 TMPDIR="$work/tmp" \
    make test ABI=x86_64 >"$work/group.log" 2>&1) &
group=$!
for _ in $(seq 600); do grep -q '^ctest ' "$calls" 2>/dev/null && break; sleep 0.05; done
kill -KILL -- "-$group"
wait "$group" 2>/dev/null
for _ in $(seq 100); do [ -z "$(run_processes)" ] && break; sleep 0.05; done
stubbed_make TMPDIR="$work/tmp" test ABI=x86_64 LABELS=unit
grep -q "^make test: the last run (make test, process [0-9]*, since .*) ended without clearing the lock: its leftovers are removed$" <<<"$out" &&
    [ "$status" -eq 0 ] && [ -z "$(ls -A "$work/tmp")" ] &&
    pass "after a run killed with its keeper, the next says so and removes its folder" ||
    fail "after a run killed with its keeper: status $status, $(head -n 2 <<<"$out" | tr '\n' ' '), left: $(ls -A "$work/tmp" | tr '\n' ' ')"


hosts=$(cd "$tree" && scripts/table.sh cmake/hosts.txt)
cp "$tree/scripts/debian-root.sh" "$work/debian-root.sh"
# A run in a root holds the checkout's lock too: a make here beside it is
# refused.
for machine in $hosts; do [ "$machine" != "$(cd "$tree" && scripts/this-host.sh)" ] && other=$machine; done
printf '#!/usr/bin/env bash\necho "debian-root $*" >>%q\nsleep 5\n' "$calls" >"$tree/scripts/debian-root.sh"
: >"$calls"
(cd "$tree" && PATH=$work/bin:$PATH user_make test HOST="$other" >"$work/root-run.log" 2>&1) &
rooted=$!
for _ in $(seq 200); do grep -q '^debian-root' "$calls" && break; sleep 0.05; done
out=$(cd "$tree" && PATH=$work/bin:$PATH user_make test ABI=x86_64 2>&1)
status=$?
[ "$status" -ne 0 ] && grep -q "^make test: another run in this checkout is going on" <<<"$out" &&
    pass "a make here beside a run in a root of this checkout is refused" ||
    fail "a make here beside a run in a root: status $status, $(tail -n 2 <<<"$out" | tr '\n' ' ')"
wait "$rooted"
cp "$work/debian-root.sh" "$tree/scripts/debian-root.sh"

# make demo, for real on the host, one right after another.
size=$(cd "$tree" && scripts/table.sh cmake/abis.txt x86_64 demo_size)
reference=$tree/demo/reference/demo-$size.png
# One demo right after another, on two window platforms: the first's
# servers, winding down, hold no lock that refuses the second.
git -C "$source_dir" show "HEAD:demo/reference/demo-$size.png" >"$reference" 2>/dev/null ||
    cp "$source_dir/demo/reference/demo-$size.png" "$reference"
# The second on virgl: each says what it starts, once.
driver=llvmpipe
for platform in $(cd "$tree" && scripts/table.sh cmake/platforms.txt | tail -n 2); do
    out=$(cd "$tree" && user_make demo ABI=x86_64 PLATFORM="$platform" DRIVER=$driver 2>&1)
    status=$?
    expect "make demo ABI=x86_64 PLATFORM=$platform DRIVER=$driver, right after the one before: status ($(grep -m1 -E '^Image check|another run' <<<"$out"))" "$status" 0
    expect "make demo PLATFORM=$platform DRIVER=$driver: what it says it starts" \
        "$(grep '^demo: starting' <<<"$out" | sed 's/ (.*//' | tr '\n' ';')" \
        "$([ "$driver" = llvmpipe ] || echo "demo: starting $driver's GPU server;")demo: starting $platform's server;"
    driver=virgl
done
! gone "$foreign" &&
    pass "a second checkout's stand-in of the same words was neither counted nor killed" ||
    fail "a second checkout's stand-in of the same words was killed"
kill "$foreign" 2>/dev/null
checks_finish "the promises of a run"
