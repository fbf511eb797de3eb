#!/usr/bin/env bash
# Runs every benchmark of a host build and prints the figures.
# usage: bench.sh BUILD_DIR   (as make bench does: build/x86_64)
set -euo pipefail
build=$1
bench=$build/bench

echo "== Instructions per call (callgrind; exact, repeatable)"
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
declare -A per_call
for case in floor floor-entry probe entry-unsupported entry-supported inline; do
    a=$(instructions "$case" $n1)
    b=$(instructions "$case" $n2)
    per_call[$case]=$(( (b - a) / (n2 - n1) ))
    printf '%-20s %6d instructions per iteration\n' "$case" "${per_call[$case]}"
done
printf 'probe, cached:          %+d over its floor (goal: at most +2)\n' $(( per_call[probe] - per_call[floor] ))
printf 'entry, unsupported:     %+d over its floor (goal: at most +4)\n' \
    $(( per_call[entry-unsupported] - per_call[floor-entry] ))
printf 'entry, supported:       %+d over the same three calls inline (goal: at most +10)\n' \
    $(( per_call[entry-supported] - per_call[inline] ))

echo
echo "== Time per call over the fake EGL (Google Benchmark; each case in its own process)"
for case in Floor_ReadFlag Floor_Entry Probe_Cached Entry_Unsupported Entry_Supported Inline_ThreeCalls; do
    "$bench/fake_egl_bench" --benchmark_filter="^$case\$" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median'
done

echo
echo "== On Mesa (llvmpipe), 4 heavy draws at 64x64 queued before each"
LD_LIBRARY_PATH=$build/src:$build/liblog "$bench/mesa_bench" 2>/dev/null | grep -E '_median|^Run on|CPU'

echo
echo "== From the JVM"
"$bench/run-jvm-bench.sh" supported 200000 15
"$bench/run-jvm-bench.sh" unsupported 2000000 15
