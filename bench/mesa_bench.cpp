// On Mesa's software GPU: the library's fence-and-wait against glFinish and
// against the same create, wait and destroy made directly, each after the
// same queued work.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cases.h"
#include "offscreen_gl.h"

namespace {

gltest::OffscreenGl gl;
constexpr int kDraws = 4;

void openOnce() {
    static bool opened = [] {
        std::string error;
        if (!gltest::openOffscreenGl(gl, 64, 64, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            exit(1);
        }
        return IsEglKHRFenceSyncSupported();
    }();
    if (!opened) {
        fprintf(stderr, "no fence sync on this EGL\n");
        exit(1);
    }
}

void FenceAndWait(benchmark::State &state) {
    openOnce();
    for (auto _ : state) {
        gltest::queueHeavyWork(gl, kDraws);
        bench::entry();
    }
}

void GlFinish(benchmark::State &state) {
    openOnce();
    for (auto _ : state) {
        gltest::queueHeavyWork(gl, kDraws);
        glFinish();
    }
}

void RawFence(benchmark::State &state) {
    openOnce();
    bench::InlineFence fence;
    for (auto _ : state) {
        gltest::queueHeavyWork(gl, kDraws);
        fence();
    }
}

}  // namespace

BENCHMARK(FenceAndWait)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK(GlFinish)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK(RawFence)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly();

BENCHMARK_MAIN();
