#!/usr/bin/env bash
# expect-run.sh shown what it must tell apart: the exit and the lines wanted
# (passes), another exit, or a line missing (each fails, saying which); and
# a run that hangs past the test's deadline, stopped and failed, what it
# printed shown.
set -uo pipefail
here=$(dirname "$0")
# shellcheck source=testing/shell/checks.sh
source "$here/checks.sh"
#     exits | pattern      | command                 | status | must say
cases=(
    "0      | ^counts: 5$  | echo counts: 5          | 0      | ok:   as expected: counts: 5"
    "1 3    | ^result: x   | echo result: x; exit 3  | 0      | ok:   exit status 3 (one of 1 3)"
    "0      | ^counts: 5$  | echo counts: 5; exit 1  | 1      | FAIL: exit status 1, not one of 0"
    "13     | ^counts: 5$  | echo counts: 5; exit 1  | 1      | FAIL: exit status 1, not one of 13"
    "0      | ^counts: 5$  | echo counts: 4          | 1      | FAIL: no line of the output matches /^counts: 5$/"
)
for case in "${cases[@]}"; do
    IFS='|' read -r exits pattern command status want <<<"$case"
    read -r exits <<<"$exits"
    read -r pattern <<<"$pattern"
    read -r status <<<"$status"
    command=$(sed 's/ *$//' <<<"${command# }")
    want=${want# }
    # The checker's FAIL lines are what a case looks at, not this test's own.
    out=$(bash "$here/expect-run.sh" "$exits" "$pattern" -- bash -c "$command" | sed 's/^FAIL:/F-A-I-L:/')
    got=$?
    [ "$got" = "$status" ] && grep -qxF -- "${want/#FAIL:/F-A-I-L:}" <<<"$out" &&
        pass "$command, wanting exit $exits and /$pattern/: ${want/#FAIL:/fails:}" ||
        fail "$command, wanting exit $exits and /$pattern/: status $got, not $status, or no line [$want]: [$out]"
done
# A run that hangs past a deadline of 1 s, and one that ignores SIGTERM too,
# as a process that blocks every signal: each stopped within 15 s (SIGKILL
# 5 s after the SIGTERM) and failed, saying so, what it printed shown.
past_the_deadline() {  # WHAT SCRIPT
    local start=$SECONDS out got
    out=$(LUMARIX_TEST_DEADLINE=1 bash "$here/expect-run.sh" 0 "^counts: 5$" -- bash -c "$2" |
        sed 's/^FAIL:/F-A-I-L:/')
    got=$?
    [ "$got" = 1 ] && [ $((SECONDS - start)) -lt 15 ] && grep -qx started <<<"$out" &&
        grep -qxF "F-A-I-L: the run did not end within 4 s, 3 s past the test's deadline: stopped" <<<"$out" &&
        pass "$1 past a deadline of 1 s: stopped and failed, saying so, what it printed shown" ||
        fail "$1 past a deadline of 1 s: status $got after $((SECONDS - start)) s: [$out]"
}
past_the_deadline "a run that hangs" 'echo started; sleep 30'
past_the_deadline "a run that ignores SIGTERM" "trap '' TERM; echo started; sleep 30"
checks_finish "expect-run.sh"
