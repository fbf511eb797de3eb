// A long run on Mesa's real EGL: resident memory stays flat.
#include <gtest/gtest.h>

#include "fresh_process.h"
#include "gl_context.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"
#include "stress_counts.h"
#include "watchdog.h"

namespace {

bool checkMemory = true;  // --check-memory=0 where a sanitizer holds memory back
long calls = 100000;      // --calls

TEST(MesaStress, ResidentMemoryStaysFlat) {
    inFreshProcess([] {
        gltest::GlContext gl;
        std::string error;
        ASSERT_TRUE(gltest::openOffscreenGl(gl, 32, 32, &error)) << error;
        ASSERT_TRUE(IsEglKHRFenceSyncSupported());
        // Each wait takes well under a millisecond here, even emulated: the
        // whole run fits well inside the test's time-out.
        Watchdog watchdog("the fence waits", watchdog::secondsLeft());
        const long warmUp = calls / 10;
        for (long i = 0; i < warmUp; i++) {
            callEntry();
        }
        long before = stress::residentBytes();
        for (long i = 0; i < calls; i++) {
            callEntry();
        }
        long after = stress::residentBytes();
        printf(
            "mesa stress: %ld calls after %ld warm-up; resident %ld KiB before, %ld KiB after "
            "(%+.2f%%)\n",
            calls, warmUp, before / 1024, after / 1024, 100.0 * (after - before) / before);
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        // A few per cent: Mesa's own caches may still settle.
        if (checkMemory) {
            EXPECT_LE(after - before, before / 50);
        }
        gltest::closeGl(gl);
    });
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    long memory = 1;
    stress::parseFlags(argc, argv, {{"check-memory", &memory}, {"calls", &calls}});
    checkMemory = memory != 0;
    return RUN_ALL_TESTS();
}
