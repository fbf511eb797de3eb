#!/usr/bin/env bash
# Runs COMMAND, which must die by one of SIGNALS (numbers), in itself or in a
# child it forks (the GL tests' fresh processes): a recorded fault that must
# still show. Prints "as recorded: RECORDED" and the signal where it does,
# and "FAIL: " with UNEXPECTED where COMMAND runs through, or fails otherwise.
# usage: expect-crash.sh 'SIGNALS' RECORDED UNEXPECTED COMMAND...
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: expect-crash.sh 'SIGNALS' RECORDED UNEXPECTED COMMAND..." >&2; exit 2; }
signals=$1 recorded=$2 unexpected=$3
shift 3
out=$("$@" 2>&1)
status=$?
# qemu-user says "uncaught target signal N"; the tests' fresh processes
# "child killed by signal N"; a crash of the command itself is its status.
signal=$(grep -oE 'uncaught target signal [0-9]+|killed by signal [0-9]+' <<<"$out" | head -n 1 | grep -oE '[0-9]+$')
[ -n "$signal" ] || [ $status -le 128 ] || signal=$((status - 128))
if [ -n "$signal" ] && [[ " $signals " == *" $signal "* ]]; then
    echo "as recorded: $recorded (signal $signal)"
elif [ $status -eq 0 ]; then
    echo "FAIL: it ran through: $unexpected"
else
    echo "FAIL: status $status${signal:+, signal $signal}, not by signal $signals as recorded ($recorded):"
    tail -n 15 <<<"$out"
fi
