#!/usr/bin/env bash
# Runs a command, prints what it printed, then how many of its lines match
# PATTERN ("lines matching /PATTERN/: N"), and exits with its own status,
# for expect-run.sh to judge: a line that must come once, say.
# usage: count-run.sh PATTERN COMMAND...
set -u
[ $# -gt 1 ] || { echo "usage: count-run.sh PATTERN COMMAND..." >&2; exit 2; }
pattern=$1
shift
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
echo "lines matching /$pattern/: $(grep -cE -- "$pattern" <<<"$out")"
exit $status
