// Timed: every case of cases.h over the fake EGL. The probe's first answer
// holds for the process, so each case runs in a process of its own
// (--benchmark_filter='^CASE$', as scripts/bench.sh does).
#include <benchmark/benchmark.h>

#include "cases.h"

int main(int argc, char **argv) {
    for (int i = 0; i < bench::kCaseCount; i++) {
        const bench::Case *c = &bench::kCases[i];
        benchmark::RegisterBenchmark(c->name, [c](benchmark::State &state) {
            if (!bench::prepare(*c)) {
                state.SkipWithError("needs a process of its own: use --benchmark_filter");
                return;
            }
            c->time(&state);
        });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
