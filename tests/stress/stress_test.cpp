// Long runs over the fake EGL, with the real log layer writing to a pipe:
// every sync created is destroyed, memory stays flat, and failed waits under
// many threads each give one whole log line.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fake_platform.h"
#include "fresh_process.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"
#include "stderr_capture.h"
#include "stress_counts.h"

namespace {

bool checkMemory = true;  // --check-memory=0 where a sanitizer holds memory back
long calls = 1000000;     // --calls: sequential fence calls
long threads = 32;        // --threads
long threadCalls = 2000;  // --thread-calls: fence calls made by each thread
constexpr unsigned kFailEvery = 7;
// Page-granular noise that an allocator may show; a leak of one object per
// call would exceed it many times over.
constexpr long kRssSlack = 64 * 1024;

TEST(Stress, EverySyncIsDestroyedAndMemoryStaysFlat) {
    inFreshProcess([] {
        fake::EglScript script;
        script.record = false;
        fake::scriptEgl(script);
        constexpr long kWarmUp = 10000;
        for (long i = 0; i < kWarmUp; i++) {
            callEntry();
        }
        long before = stress::residentBytes();
        for (long i = 0; i < calls; i++) {
            callEntry();
        }
        long after = stress::residentBytes();
        fake::EglCounters counters = fake::eglCounters();
        printf(
            "stress: %ld calls after %ld warm-up; %llu syncs created, %llu destroyed, %llu live; "
            "resident %ld KiB before, %ld KiB after\n",
            calls, kWarmUp, (unsigned long long)counters.created,
            (unsigned long long)counters.destroyed, (unsigned long long)counters.live,
            before / 1024, after / 1024);
        EXPECT_EQ(counters.created, static_cast<uint64_t>(calls + kWarmUp));
        EXPECT_EQ(counters.destroyed, counters.created);
        EXPECT_EQ(counters.live, 0u);
        EXPECT_EQ(counters.unknownDestroys, 0u);
        if (checkMemory) {
            EXPECT_LE(after - before, kRssSlack);
        }
    });
}

TEST(Stress, FailedWaitsUnderThreadsLogOneWholeLineEach) {
    inFreshProcess([] {
        fake::EglScript script;
        script.record = false;
        script.failEveryNthWait = kFailEvery;
        script.waitError = EGL_BAD_ALLOC;
        fake::scriptEgl(script);

        std::string text;
        {
            StderrCapture capture;
            std::vector<std::thread> workers;
            for (long t = 0; t < threads; t++) {
                workers.emplace_back([] {
                    for (long i = 0; i < threadCalls; i++) {
                        callEntry();
                    }
                });
            }
            for (std::thread &worker : workers) {
                worker.join();
            }
            text = capture.finish();
        }

        const std::string expected = "E/egl_fence: EGL FENCE: error waiting for fence: 0x3003";
        size_t lines = 0, torn = 0, start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            bool whole =
                end != std::string::npos && text.compare(start, end - start, expected) == 0;
            if (!whole && torn++ < 20) {
                // Shown as written: a sanitizer's report lands here too.
                printf("unexpected: %s\n", text.substr(start, end - start).c_str());
            }
            if (end == std::string::npos) {
                break;  // the output stops inside a line
            }
            lines++;
            start = end + 1;
        }
        fake::EglCounters counters = fake::eglCounters();
        const uint64_t total = static_cast<uint64_t>(threads * threadCalls);
        printf(
            "faults: %ld threads x %ld calls; %llu waits, %llu failed, %zu lines logged, %zu torn; "
            "%llu syncs created, %llu destroyed\n",
            threads, threadCalls, (unsigned long long)counters.waits,
            (unsigned long long)counters.failedWaits, lines, torn,
            (unsigned long long)counters.created, (unsigned long long)counters.destroyed);
        EXPECT_EQ(counters.created, total);
        EXPECT_EQ(counters.waits, total);
        EXPECT_EQ(counters.failedWaits, total / kFailEvery);
        EXPECT_EQ(lines, counters.failedWaits) << "exactly one record for each failed wait";
        EXPECT_EQ(torn, 0u);
        EXPECT_EQ(counters.destroyed, total);
        EXPECT_EQ(counters.live, 0u);
        EXPECT_EQ(counters.unknownDestroys, 0u);
    });
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    long memory = 1;
    stress::parseFlags(argc, argv,
                       {{"check-memory", &memory},
                        {"calls", &calls},
                        {"threads", &threads},
                        {"thread-calls", &threadCalls}});
    checkMemory = memory != 0;
    return RUN_ALL_TESTS();
}
