#!/usr/bin/env bash
# One run of make at a time in a checkout: COMMAND runs holding the
# checkout's lock, and so does every process it starts (they inherit it), so
# that a second run, which would clean or rebuild the trees under the first,
# is refused at once, naming the first. Another clone runs beside it.
# usage: one-run.sh CHECKOUT GOAL COMMAND...
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: one-run.sh CHECKOUT GOAL COMMAND..." >&2; exit 2; }
checkout=$1 goal=$2
shift 2
lock=$checkout/.run.lock
exec {held}>>"$lock"
if ! flock -n "$held"; then
    echo "make $goal: another run in this checkout is going on ($(cat "$lock" 2>/dev/null)): wait for it to end, or stop it" >&2
    exit 1
fi
echo "make $goal, process $$, since $(date '+%F %T')" >"$lock"
export LUMARIX_RUN_LOCK=$checkout
exec "$@"
