// Timed: the cached probe and the entry over the fake EGL, beside their floors.
// Each case runs in a process of its own (--benchmark_filter), since the
// probe's first answer holds for the process.
#include <benchmark/benchmark.h>

#include "cases.h"

// The first answer holds for the process: a case that needs the other one
// must run in a process of its own.
static bool prepared(benchmark::State &state, bool supported) {
    bench::prepare(supported);
    if (IsEglKHRFenceSyncSupported() != supported) {
        state.SkipWithError("needs a process of its own: use --benchmark_filter");
        return false;
    }
    return true;
}

static void Floor_ReadFlag(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FloorReadFlag());
    }
}
BENCHMARK(Floor_ReadFlag);

static void Floor_Entry(benchmark::State &state) {
    for (auto _ : state) {
        FloorEntry(nullptr, nullptr);
    }
}
BENCHMARK(Floor_Entry);

static void Probe_Cached(benchmark::State &state) {
    if (!prepared(state, true)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsEglKHRFenceSyncSupported());
    }
}
BENCHMARK(Probe_Cached);

static void Entry_Unsupported(benchmark::State &state) {
    if (!prepared(state, false)) {
        return;
    }
    for (auto _ : state) {
        bench::entry();
    }
}
BENCHMARK(Entry_Unsupported);

static void Entry_Supported(benchmark::State &state) {
    if (!prepared(state, true)) {
        return;
    }
    for (auto _ : state) {
        bench::entry();
    }
}
BENCHMARK(Entry_Supported);

static void Inline_ThreeCalls(benchmark::State &state) {
    if (!prepared(state, true)) {
        return;
    }
    bench::InlineFence fence;
    for (auto _ : state) {
        fence();
    }
}
BENCHMARK(Inline_ThreeCalls);

BENCHMARK_MAIN();
