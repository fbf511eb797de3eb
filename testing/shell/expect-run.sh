#!/usr/bin/env bash
# Runs a command and checks how it ended: its exit status must be one of
# EXITS, and each PATTERN, an extended regex, must match a line of its
# output (the counts a long run made, a tool's verdict). A run cut short, or
# ending otherwise, passes no longer unseen.
# usage: expect-run.sh "EXIT..." PATTERN... -- COMMAND...
set -u
# shellcheck source=testing/shell/checks.sh
source "$(dirname "$0")/checks.sh"
usage="usage: expect-run.sh \"EXIT...\" PATTERN... -- COMMAND..."
exits=${1:-}
shift
patterns=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    patterns+=("$1")
    shift
done
[ -n "$exits" ] && [ "${1:-}" = -- ] && [ $# -gt 1 ] || { echo "$usage" >&2; exit 2; }
shift
# Its output as it comes, so that a run stopped at its time-out shows what
# it printed; and stopped 3 s after the test's deadline, where its own
# watchdogs fire, so that one that hangs past them fails here, saying so.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
limit=()
[ -z "${LUMARIX_TEST_DEADLINE:-}" ] || limit=(timeout -k 5 "$((LUMARIX_TEST_DEADLINE + 3))")
start=$SECONDS
"${limit[@]}" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
output=$(cat "$log")
# 124 where the time-out's SIGTERM ended it; 137 where the command ignored
# that and SIGKILL did, 5 s later.
if [ ${#limit[@]} -gt 0 ] && { [ "$status" -eq 124 ] ||
    { [ "$status" -eq 137 ] && [ $((SECONDS - start)) -ge $((LUMARIX_TEST_DEADLINE + 3)) ]; }; }; then
    fail "the run did not end within $((LUMARIX_TEST_DEADLINE + 3)) s, 3 s past the test's deadline: stopped"
elif [[ " $exits " == *" $status "* ]]; then
    pass "exit status $status (one of $exits)"
else
    fail "exit status $status, not one of $exits"
fi
for pattern in "${patterns[@]}"; do
    line=$(grep -m 1 -E "$pattern" <<<"$output") &&
        pass "as expected: $line" ||
        fail "no line of the output matches /$pattern/"
done
checks_finish "the run"
