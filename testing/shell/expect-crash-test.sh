#!/usr/bin/env bash
# expect-crash.sh shown what it must tell apart: a crash by a recorded
# signal, in the command or in a child it forks (passes), and a run through,
# another signal or a plain failure (each fails, saying which).
set -uo pipefail
here=$(dirname "$0")
# shellcheck source=testing/shell/checks.sh
source "$here/checks.sh"
#     signals | command                                         | must print
cases=(
    "4        | kill -ILL \$\$                                  | as recorded: the fault (signal 4)"
    "6 11     | kill -SEGV \$\$                                 | as recorded: the fault (signal 11)"
    "6 11     | echo 'child killed by signal 6'; exit 1         | as recorded: the fault (signal 6)"
    "4        | echo 'qemu: uncaught target signal 4 (Illegal instruction)'; exit 1 | as recorded: the fault (signal 4)"
    "4        | true                                            | FAIL: it ran through: it is fixed"
    "4        | kill -SEGV \$\$                                 | FAIL: status 139, signal 11, not by signal 4"
    "4        | exit 3                                          | FAIL: status 3, not by signal 4"
)
for case in "${cases[@]}"; do
    IFS='|' read -r signals command want <<<"$case"
    read -r signals <<<"$signals"
    command=$(sed 's/ *$//' <<<"${command# }")
    want=${want# }
    # The checker's FAIL lines are what a case looks at, not this test's own.
    out=$(bash "$here/expect-crash.sh" "$signals" "the fault" "it is fixed" bash -c "$command" | head -n 1 | sed 's/^FAIL:/F-A-I-L:/')
    [[ ${out/#F-A-I-L:/FAIL:} == "$want"* ]] && pass "$command: ${want/#FAIL:/fails:}" ||
        fail "$command (signals $signals): got [${out}], want [$want...]"
done
checks_finish "expect-crash.sh"
