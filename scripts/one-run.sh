#!/usr/bin/env bash
# One run of make at a time in a checkout, owned by the make that started it.
# This script, the run's keeper, holds the checkout's lock, so that a second
# run, which would clean or rebuild the trees under the first, is refused at
# once, naming the process that holds it; nothing the run starts inherits
# the lock, so that no server winding down can refuse the next run. It does
# the goal's set-up (scripts/ensure-deps.sh, which may need sudo, here,
# outside the run's namespace), then runs COMMAND in a PID namespace of its
# own, with a TMPDIR of its own (a folder of TMPDIR, or of /tmp): when the
# run ends, however it ends (its make killed with SIGKILL, SIGTERM, SIGINT
# or SIGHUP, the terminal closed), every process of it is killed with the
# namespace, its folder removed and the lock freed. A run killed with its
# keeper leaves its folder, which the next run removes.
# usage: one-run.sh [--deps "LAYER..."] [--root] CHECKOUT GOAL COMMAND...
#   --deps  the set-up first: scripts/ensure-deps.sh LAYER...
#   --root  the run goes on in a Debian root (scripts/debian-root.sh), which
#           has a /tmp of its own: no folder of its own here
set -euo pipefail
usage="usage: one-run.sh [--deps \"LAYER...\"] [--root] CHECKOUT GOAL COMMAND..."
deps='' root=''
while [ $# -gt 0 ]; do
    case $1 in
    --deps) deps=$2; shift 2 ;;
    --root) root=1; shift ;;
    *) break ;;
    esac
done
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
checkout=$1 goal=$2
shift 2
lock=$checkout/.run.lock

# The live processes that hold FILE open, "PID (COMMAND)" each.
holders() {  # FILE
    local fd pid
    for fd in /proc/[0-9]*/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] || continue
        pid=${fd#/proc/} pid=${pid%%/*}
        printf '%s (%s)\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-60)"
    done | sort -u | paste -sd' '
}
exec {held}>>"$lock"
if ! flock -n "$held"; then
    exec {held}>&-
    held_by=$(holders "$(realpath "$lock")") line=$(cat "$lock" 2>/dev/null)
    echo "make $goal: another run in this checkout is going on (${line:-one that is ending}," \
        "held by ${held_by:+process $held_by}${held_by:-a process outside this PID namespace}): wait for it to end, or stop it" >&2
    exit 1
fi
# A run that ended with its keeper killed did not clear the lock's line.
last=$(cat "$lock")
[ -z "$last" ] || echo "make $goal: the last run ($last) ended without clearing the lock: its leftovers are removed"
echo "make $goal, process $$, since $(date '+%F %T')" >"$lock"
folder=
if [ -z "$root" ]; then
    folder=${TMPDIR:-/tmp}/lumarix-run-$(printf '%s' "$checkout" | sha256sum | cut -c1-12)
    rm -rf "$folder"
    mkdir -m 700 "$folder"
fi
export LUMARIX_RUN_LOCK=$checkout
# What a run leaves when its processes are killed: its folder, and the
# folders of its servers (scripts/server.sh sweep).
cleared() {
    [ -z "$folder" ] || rm -rf "$folder"
    [ -n "$root" ] || bash "$checkout/scripts/server.sh" sweep >/dev/null 2>&1 || true
    : >"$lock"
}

if [ -n "$deps" ]; then
    # shellcheck disable=SC2086  # the layer's words
    if ! scripts/ensure-deps.sh $deps {held}>&-; then
        cleared
        exit 1
    fi
    export LUMARIX_DEPS_DONE=$deps
fi
# The namespace: a user namespace of its own too where this is no root,
# which gives the mount namespace of the new /proc (--mount-proc: what ps
# and pgrep read is the run's own). Its first process is a shell that reaps
# what is left to it; when it ends, the kernel kills what is still in the
# namespace, and when this keeper dies, the namespace's first process does.
# Where the machine allows no namespace, the run is a session of its own,
# which a signal ends but for what leaves it (a server's own session).
scope=(unshare --pid --fork --kill-child --mount-proc --)
[ "$(id -u)" = 0 ] || scope=(unshare --user --map-current-user --pid --fork --kill-child --mount-proc --)
if ! "${scope[@]}" true 2>/dev/null; then
    echo "make $goal: this machine allows no PID namespace here (unshare): the run is not tied to its make" >&2
    scope=(setsid --)
fi
environment=()
[ -z "$folder" ] || environment=(TMPDIR="$folder")
env ${environment[@]+"${environment[@]}"} setpriv --pdeathsig KILL "${scope[@]}" \
    bash -c '"$@"; status=$?; exit $status' run "$@" {held}>&- &
run=$!
parent=$PPID
ended() {  # SIGNAL: the run's processes, killed with the namespace
    trap '' INT TERM HUP
    if [ "${scope[0]}" = setsid ]; then
        kill -KILL -- "-$run" 2>/dev/null || true
    fi
    kill -KILL "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
    cleared
    local why="stopped by SIG$1"
    [ "$(ps -o ppid= -p $$ | tr -d ' ')" = "$parent" ] || why="stopped, its make ended"
    echo "make $goal: $why; the run's processes are ended, its lock free" >&2
    case $1 in INT) exit 130 ;; HUP) exit 129 ;; *) exit 143 ;; esac
}
for signal in INT TERM HUP; do
    # shellcheck disable=SC2064  # the signal's name, now
    trap "ended $signal" "$signal"
done
status=0
wait "$run" || status=$?
trap - INT TERM HUP
cleared
exit $status
