#!/usr/bin/env bash
# Runs a long run and checks that it made the counts the docs give: each
# PATTERN, an extended regex of a line the run prints with its counts, must
# match a line of its output. A run cut short passes no longer unseen.
# usage: counts.sh PATTERN... -- COMMAND...
set -u
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/checks.sh"
patterns=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    patterns+=("$1")
    shift
done
[ "${1:-}" = -- ] && [ $# -gt 1 ] && [ ${#patterns[@]} -gt 0 ] || { echo "usage: counts.sh PATTERN... -- COMMAND..." >&2; exit 2; }
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || { echo "FAIL: the run exits $status"; exit "$status"; }
for pattern in "${patterns[@]}"; do
    line=$(grep -m 1 -E "$pattern" <<<"$output") &&
        pass "the documented count: $line" ||
        fail "no line of the run matches /$pattern/: it did not make the documented count"
done
checks_finish "the run's counts"
