#!/usr/bin/env bash
# Runs a test program under valgrind memcheck, forked children included, and
# fails on any error or definite leak whose stack passes through the library
# or the log layer. Errors wholly inside Mesa, glibc's loader and the like are
# counted and reported, but are not ours to fix.
# usage: memcheck.sh PROGRAM [ARGS...]
set -u
[ $# -ge 1 ] || { echo "usage: memcheck.sh PROGRAM [ARGS...]" >&2; exit 2; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite \
    --num-callers=40 --log-file="$logs/memcheck.%p.log" "$@"
status=$?

ours='libjni_lumarix_eglfence\.so|/liblog\.so|lumarix_eglfence\.cpp|velmar_log\.c'
# One record per error: the lines between two empty "==PID== " lines.
report=$(awk -v ours="$ours" '
    /^==[0-9]+== *$/ { if (block != "") flush(); next }
    { block = block $0 "\n" }
    function flush() {
        if (block ~ /^==[0-9]+== (Invalid |Conditional jump|Use of uninitialised|Syscall param|Mismatched free|Source and destination overlap|[^\n]*are definitely lost in loss record)/) {
            all++
            if (block ~ ours) { mine++; printf "%s\n", block }
        }
        block = ""
    }
    END { if (block != "") flush(); printf "memcheck: %d errors in all, %d from the library or the log layer\n", all, mine }
' "$logs"/memcheck.*.log)
echo "$report"
mine=$(sed -n 's/.* \([0-9]*\) from the library or the log layer$/\1/p' <<<"$report")
[ "$status" -eq 0 ] && [ "${mine:-1}" -eq 0 ]
