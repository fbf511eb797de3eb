// On Mesa's software GPU (the driver the environment picks): the library's
// fence-and-wait against glFinish, against the same create, wait and destroy
// written inline as an app would (asking eglGetCurrentDisplay each time),
// and against an app's fence that keeps its display, each after the same
// queued work, or none at all (idle: not even a clear). The four run in one
// loop, in an order shuffled per round, so that the machine's drift falls on
// each alike; the ratios are paired, round by round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "cases.h"
#include "gl_context.h"

namespace {

gltest::GlContext gl;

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

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * (values.size() - 1) + 0.5)];
}

// One iteration is one round: the work queued and waited for by each variant
// in turn. The counters are each variant's median and the paired ratios'
// median with their 10th and 90th percentiles.
void Interleaved(benchmark::State &state) {
    openOnce();
    const int draws = static_cast<int>(state.range(0));
    static bench::InlineFence inlineFence;
    static EGLDisplay kept = eglGetCurrentDisplay();
    using Clock = std::chrono::steady_clock;
    const std::vector<void (*)()> waits{
        bench::entry, [] { glFinish(); }, [] { inlineFence(); },
        [] {
            EGLSyncKHR sync = inlineFence.create(kept, EGL_SYNC_FENCE_KHR, nullptr);
            inlineFence.wait(kept, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
            inlineFence.destroy(kept, sync);
        }};
    std::vector<std::vector<double>> ms(waits.size());
    std::vector<size_t> order{0, 1, 2, 3};
    std::mt19937 shuffle(20261224);
    proof::queueHeavyWork(gl, 1);  // builds the shader's code
    glFinish();
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), shuffle);
        double round = 0;
        for (size_t at : order) {
            if (draws >= 0) {
                proof::queueHeavyWork(gl, draws);
            }
            Clock::time_point start = Clock::now();
            waits[at]();
            double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ms[at].push_back(took);
            round += took;
        }
        state.SetIterationTime(round / 1000);
    }
    std::vector<double> toFinish, toInline, toKept;
    for (size_t i = 0; i < ms[0].size(); i++) {
        toFinish.push_back(ms[0][i] / ms[1][i]);
        toInline.push_back(ms[0][i] / ms[2][i]);
        toKept.push_back(ms[0][i] / ms[3][i]);
    }
    const char *names[] = {"entry_ms", "finish_ms", "inline_ms", "kept_ms"};
    for (size_t v = 0; v < waits.size(); v++) {
        state.counters[names[v]] = quantile(ms[v], 0.5);
    }
    state.counters["vs_finish"] = quantile(toFinish, 0.5);
    state.counters["finish_p10"] = quantile(toFinish, 0.1);
    state.counters["finish_p90"] = quantile(toFinish, 0.9);
    state.counters["vs_inline"] = quantile(toInline, 0.5);
    state.counters["inline_p10"] = quantile(toInline, 0.1);
    state.counters["inline_p90"] = quantile(toInline, 0.9);
    state.counters["vs_kept"] = quantile(toKept, 0.5);
    state.counters["kept_p10"] = quantile(toKept, 0.1);
    state.counters["kept_p90"] = quantile(toKept, 0.9);
}

}  // namespace

// Rounds per workload (draws; -1 idle, 0 a clear alone): a few seconds each
// on llvmpipe.
BENCHMARK(Interleaved)->Arg(-1)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Interleaved)->Arg(0)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Interleaved)->Arg(4)->Iterations(400)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Interleaved)->Arg(64)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
