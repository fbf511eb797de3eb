// The library on the real stack: Mesa's EGL and a software GPU, on whichever
// driver the environment picks (the driver table, cmake/drivers.txt).
// Mesa.* holds on every driver; MesaMarker.* needs a driver whose fences can
// be seen unsignalled. Where a probe finds that they cannot be, it is skipped
// with the probe's reason, unless the driver table says the driver has shown
// the wait (LUMARIX_MARKERS=required): there, the skip is a failure.
// Wherever the heavy shader runs, its pixels are read back and checked.
#include <gtest/gtest.h>

#include <thread>

#include "fresh_process.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"
#include "offscreen_gl.h"
#include "real_stack.h"
#include "stderr_capture.h"
#include "watchdog.h"

namespace {

using gltest::OffscreenGl;

void open(OffscreenGl &gl) {
    std::string error;
    ASSERT_TRUE(gltest::openOffscreenGl(gl, 32, 32, &error)) << error;
}

EGLSyncKHR busyGpuThenMarker(OffscreenGl &gl) {
    EGLSyncKHR marker = gltest::queueWorkThenMarker(gl);
    EXPECT_NE(marker, EGL_NO_SYNC_KHR)
        << "the GPU finished even the heaviest work before it could be observed";
    return marker;
}

TEST(Mesa, OffersFenceSync) {
    inFreshProcess([] {
        OffscreenGl gl;
        open(gl);
        printf("renderer: %s\n", gltest::renderer());
        EXPECT_TRUE(firstCall());
        gltest::closeOffscreenGl(gl);
    });
}

// What every driver can show: the fence is created, waited for with a flush
// and destroyed with no EGL error left and no log record written, and the
// work before it drew the right pixels.
TEST(Mesa, FenceRunsCleanBehindQueuedWork) {
    inFreshProcess([] {
        OffscreenGl gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        std::string logged;
        {
            StderrCapture capture;
            for (int round = 0; round < 3; round++) {
                gltest::queueHeavyWork(gl, 2);
                watchedEntry();
                EXPECT_EQ(gltest::checkHeavyOutput(gl), "") << "round " << round;
            }
            logged = capture.finish();
        }
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        EXPECT_EQ(logged.find("egl_fence"), std::string::npos) << logged;
        gltest::closeOffscreenGl(gl);
    });
}

TEST(Mesa, ThreadWithoutContextReturnsAndKeepsItsEglError) {
    inFreshProcess([] {
        OffscreenGl gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        EGLint errorAfter = EGL_SUCCESS;
        std::thread bare([&] {
            callEntry();  // no display current here: the create fails
            errorAfter = eglGetError();
        });
        bare.join();
        EXPECT_NE(errorAfter, EGL_SUCCESS) << "the failed create's error is left for the thread";
        gltest::closeOffscreenGl(gl);
    });
}

TEST(Mesa, FirstCallWithoutDisplayCachesNoForGood) {
    inFreshProcess([] {
        EXPECT_FALSE(firstCall());
        OffscreenGl gl;
        open(gl);
        EXPECT_FALSE(IsEglKHRFenceSyncSupported()) << "the first answer stands";
        gltest::closeOffscreenGl(gl);
    });
}

TEST(MesaMarker, WaitCoversEveryCommandIssuedBeforeIt) {
    inFreshProcess([] {
        OffscreenGl gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        SKIP_WHERE_MARKERS_CANNOT_SHOW(gl);
        for (int round = 0; round < 3; round++) {
            ASSERT_TRUE(waitCoversMarkedWork(gl, round));
        }
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        gltest::closeOffscreenGl(gl);
    });
}

TEST(MesaMarker, CachedNoDoesNotWait) {
    inFreshProcess([] {
        EXPECT_FALSE(firstCall());
        OffscreenGl gl;
        open(gl);
        SKIP_WHERE_MARKERS_CANNOT_SHOW(gl);
        EGLSyncKHR marker = busyGpuThenMarker(gl);
        ASSERT_NE(marker, EGL_NO_SYNC_KHR);
        callEntry();
        EXPECT_FALSE(gltest::markerSignalled(gl, marker)) << "the call must not have waited";
        glFinish();
        gltest::destroyMarker(gl, marker);
        EXPECT_EQ(gltest::checkHeavyOutput(gl), "");
        gltest::closeOffscreenGl(gl);
    });
}

}  // namespace
