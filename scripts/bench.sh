#!/usr/bin/env bash
# Runs every benchmark of a host build and prints the figures; fails when a
# case's instruction count is above the ceiling stated beside it in
# bench/cases.cpp.
# usage: bench.sh BUILD_DIR            (as make bench does: build/x86_64)
#        bench.sh --counts BUILD_DIR   the instruction counts alone: the
#                                      instruction_counts test of make test
set -euo pipefail
counts_only=
[ "${1:-}" = --counts ] && { counts_only=1; shift; }
[ $# -eq 1 ] && [ -x "$1/bench/count_driver" ] ||
    { echo "usage: bench.sh [--counts] BUILD_DIR   (a host build with benchmarks, such as build/x86_64)" >&2; exit 2; }
build=$1
bench=$build/bench
command -v valgrind >/dev/null || { echo "bench: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }

echo "== Instructions per iteration (callgrind; exact, repeatable)"
# The difference between two runs of N1 and N2 iterations, over N2 - N1:
# start-up and the first, probing call cancel out.
n1=100000 n2=200000
instructions() {  # CASE N -> total instructions of the run
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bench/count_driver" "$1" "$2" 2>"$out.log" ||
        { cat "$out.log" >&2; exit 1; }
    sed -n 's/^summary: *//p' "$out"
    rm -f "$out" "$out.log"
}
declare -A count
over=0
printf '%-18s %12s %14s %6s %8s  %s\n' case instructions "over baseline" goal ceiling what
while IFS='|' read -r name baseline goal ceiling what; do
    a=$(instructions "$name" $n1)
    b=$(instructions "$name" $n2)
    count[$name]=$(( (b - a) / (n2 - n1) ))
    versus=-
    if [ -n "$baseline" ]; then
        versus=$(printf '%+d' $(( count[$name] - count[$baseline] )))
        [ $(( count[$name] - count[$baseline] )) -le "$goal" ] && versus="$versus (goal met)" || versus="$versus (goal not met: docs/benchmarks.md says why)"
        goal=+$goal
    else
        goal=-
    fi
    verdict=
    if [ "${count[$name]}" -gt "$ceiling" ]; then
        verdict="  ABOVE ITS CEILING"
        over=$((over + 1))
    fi
    printf '%-18s %12d %14s %6s %8d  %s%s\n' "$name" "${count[$name]}" "$versus" "$goal" "$ceiling" "$what" "$verdict"
done < <("$bench/count_driver" --list)
if [ -n "$counts_only" ]; then
    echo "bench: $over case(s) above their instruction ceiling"
    [ "$over" -eq 0 ]
    exit
fi

echo
echo "== Time per call over the fake EGL (Google Benchmark; each case in its own process)"
while IFS='|' read -r name _; do
    "$bench/fake_egl_bench" --benchmark_filter="^$name\$" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median'
done < <("$bench/count_driver" --list)

# Interleaved/DRAWS: the heavy draws at 64x64 queued before each wait. Per
# wait its median (ms); per pair its median ratio with the 10th and 90th
# percentiles of the ratios, round by round.
for run in "$bench"/mesa-bench-*.sh; do
    driver=${run##*/mesa-bench-}
    echo
    echo "== On Mesa (${driver%.sh}): the entry, glFinish and the inline fence, interleaved"
    "$run" --benchmark_counters_tabular=true 2>/dev/null | grep -E '^Benchmark|^Interleaved|^Run on'
done

echo
echo "== From the JVM"
"$bench/run-jvm-bench.sh" supported 200000 15
"$bench/run-jvm-bench.sh" unsupported 2000000 15

if [ "$over" -gt 0 ]; then
    echo "bench: $over case(s) above their instruction ceiling" >&2
    exit 1
fi
