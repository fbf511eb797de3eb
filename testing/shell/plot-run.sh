#!/usr/bin/env bash
# Runs the check tool with --plot FILE.svg, prints what it printed, then
# what the picture's check says of FILE.svg against that output (ok:/FAIL:
# lines), and exits with the tool's own status, for expect-run.sh to judge.
# usage: plot-run.sh JAVA CHECKER FILE.svg TOOL [ARGUMENT...]
#   PLOT_EDIT, a sed script, edits the picture before its check, and
#   PLOT_TEXT_EDIT the tool's output: decoys.
set -u
[ $# -ge 4 ] || { echo "usage: plot-run.sh JAVA CHECKER FILE.svg TOOL [ARGUMENT...]" >&2; exit 2; }
java=$1 checker=$2 svg=$3
shift 3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rm -f "$svg"
"$@" --plot "$svg" >"$out" 2>&1
status=$?
[ -z "${PLOT_TEXT_EDIT:-}" ] || sed -i -e "$PLOT_TEXT_EDIT" "$out"
cat "$out"
if [ -s "$svg" ]; then
    [ -z "${PLOT_EDIT:-}" ] || sed -i -e "$PLOT_EDIT" "$svg"
    "$java" "$checker" "$svg" "$out"
else
    echo "FAIL: the tool wrote no plot to $svg"
fi
exit $status
