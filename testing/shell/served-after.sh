#!/usr/bin/env bash
# Runs COMMAND, a client of a driver's server that is expected to fail,
# then PROBE, another client of the same server that must pass, and says
# whether it did ("the server, after it: served", or "not served" and the
# probe's last line): a client that failed because its server had gone is
# told so from one that failed on its own. Exits with COMMAND's status.
# usage: served-after.sh PROBE... -- COMMAND...
set -u
probe=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    probe+=("$1")
    shift
done
[ ${#probe[@]} -gt 0 ] && [ "${1:-}" = -- ] && [ $# -gt 1 ] || { echo "usage: served-after.sh PROBE... -- COMMAND..." >&2; exit 2; }
shift
"$@"
status=$?
if output=$("${probe[@]}" 2>&1); then
    echo "the server, after it: served"
else
    echo "the server, after it: not served ($(tail -n 1 <<<"$output"))"
fi
exit $status
