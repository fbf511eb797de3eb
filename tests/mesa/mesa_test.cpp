// The library on the real stack: Mesa's EGL and a software GPU, on whichever
// driver the environment picks (the driver table, cmake/drivers.txt).
// Mesa.* holds on every driver. MesaThreads.* where the driver's row of
// drivers.txt says its threads run (a fault of its own, else: threads_<driver>
// must see it). MesaWait.* is the wait proof, judged against
// the driver's row of cmake/driver-faults.txt: where the driver has no row,
// the wait must cover the work. Wherever the heavy shader runs, its pixels
// are read back and checked.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "egl_spy.h"
#include "fresh_process.h"
#include "gl_context.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"
#include "real_stack.h"
#include "stderr_capture.h"
#include "watchdog.h"

namespace {

using gltest::GlContext;

void open(GlContext &gl) {
    std::string error;
    ASSERT_TRUE(gltest::openOffscreenGl(gl, 32, 32, &error)) << error;
}

TEST(Mesa, OffersFenceSync) {
    inFreshProcess([] {
        GlContext gl;
        open(gl);
        printf("renderer: %s\n", proof::renderer());
        EXPECT_TRUE(firstCall());
        gltest::closeGl(gl);
    });
}

// What every driver can show: the fence is created, waited for with a flush
// and destroyed with no EGL error left and no log record written, and the
// work before it drew the right pixels.
TEST(Mesa, FenceRunsCleanBehindQueuedWork) {
    inFreshProcess([] {
        GlContext gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        std::string logged;
        {
            StderrCapture capture;
            for (int round = 0; round < 3; round++) {
                proof::queueHeavyWork(gl, 2);
                watchedEntry();
                EXPECT_EQ(proof::checkHeavyOutput(gl), "") << "round " << round;
            }
            logged = capture.finish();
        }
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        EXPECT_EQ(logged.find("egl_fence"), std::string::npos) << logged;
        // The spy sees each of the library's calls, as CachedNoDoesNotWait
        // relies on.
        spy::Fences fences = spy::libraryFences();
        EXPECT_EQ(fences.created, 3);
        EXPECT_EQ(fences.waits, 3);
        EXPECT_EQ(fences.live, 0);
        EXPECT_EQ(spy::libraryFaults(), "");
        gltest::closeGl(gl);
    });
}

TEST(Mesa, ThreadWithoutContextReturnsAndKeepsItsEglError) {
    inFreshProcess([] {
        GlContext gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        EGLint errorAfter = EGL_SUCCESS;
        std::thread bare([&] {
            callEntry();  // no display current here: the create fails
            errorAfter = eglGetError();
        });
        bare.join();
        EXPECT_NE(errorAfter, EGL_SUCCESS) << "the failed create's error is left for the thread";
        gltest::closeGl(gl);
    });
}

TEST(Mesa, FirstCallWithoutDisplayCachesNoForGood) {
    inFreshProcess([] {
        EXPECT_FALSE(firstCall());
        GlContext gl;
        open(gl);
        EXPECT_FALSE(IsEglKHRFenceSyncSupported()) << "the first answer stands";
        gltest::closeGl(gl);
    });
}

// An app's GL threads, each with a context of its own on one display, call
// the entry at once: each wait covers its own thread's work, which reads back
// right. The contexts are made one at a time, as an app's set-up would.
TEST(MesaThreads, ContextsOfOneDisplayWaitAtOnce) {
    inFreshProcess([] {
        constexpr int kThreads = 2, kFrames = 20;
        std::mutex lock;
        std::condition_variable ready;
        int opened = 0;
        std::string failures[kThreads];
        std::thread threads[kThreads];
        // Closed once every thread is done: eglTerminate ends the display
        // for all of them.
        GlContext contexts[kThreads];
        // One watchdog for all of them, the probe too: it is the process's
        // alarm, which a thread's own would cancel. Each frame gives it a
        // wait's limit again, so a wait that hangs fails once the other
        // thread is done, while 40 frames may take longer than one wait may
        // (softpipe renders in the draw calls: 38 s under qemu-aarch64 on 2
        // loaded cores, once more than 60).
        const unsigned limit = Watchdog::fenceWaitSeconds();
        Watchdog watchdog("a frame of the threads (work, wait and read-back)", limit);
        for (int at = 0; at < kThreads; at++) {
            threads[at] = std::thread([&, at] {
                GlContext &gl = contexts[at];
                std::string error;
                {
                    std::unique_lock<std::mutex> held(lock);
                    if (!gltest::openOffscreenGl(gl, 32, 32, &error)) {
                        failures[at] = "no context: " + error;
                    } else if (!IsEglKHRFenceSyncSupported()) {
                        failures[at] = "no fence sync";
                    }
                    opened++;
                    ready.notify_all();
                    ready.wait(held, [&] { return opened == kThreads; });
                }
                for (int frame = 0; failures[at].empty() && frame < kFrames; frame++) {
                    proof::queueHeavyWork(gl, 2);
                    callEntry();
                    std::string wrong = proof::checkHeavyOutput(gl);
                    if (!wrong.empty()) {
                        failures[at] = "frame " + std::to_string(frame) + ": " + wrong;
                    }
                    watchdog.rearm(limit);
                }
                if (eglGetError() != EGL_SUCCESS && failures[at].empty()) {
                    failures[at] = "an EGL error left";
                }
                eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        for (GlContext &gl : contexts) {
            gltest::closeGl(gl);
        }
        for (int at = 0; at < kThreads; at++) {
            EXPECT_EQ(failures[at], "") << "thread " << at;
        }
        spy::Fences fences = spy::libraryFences();
        EXPECT_EQ(fences.created, kThreads * kFrames);
        EXPECT_EQ(fences.live, 0);
    });
}

TEST(MesaWait, CoversEveryCommandIssuedBeforeIt) {
    inFreshProcess([] {
        GlContext gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        proveTheEntryWaits(gl);
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        gltest::closeGl(gl);
    });
}

// After a cached no, the call makes no fence call (the EGL spy counts the
// library's) and returns at once, taking none of the work's time.
TEST(MesaWait, CachedNoDoesNotWait) {
    inFreshProcess([] {
        EXPECT_FALSE(firstCall());
        GlContext gl;
        open(gl);
        for (int call = 0; call < 3; call++) {
            proof::queueHeavyWork(gl, 1);
            callEntry();
        }
        spy::Fences fences = spy::libraryFences();
        EXPECT_EQ(fences.created + fences.failedCreates + fences.waits, 0)
            << "the library made fence calls after a cached no";
        proof::WaitEvidence stack;
        stack.renderer = proof::renderer();
        stack.mesa = proof::mesaVersion();
        proof::ExpectedFaults row = proof::expectedFaults(proof::knownRowsFor(stack));
        if (row.has(proof::Fault::SignalledAtCreation)) {
            gltest::closeGl(gl);
            GTEST_SKIP() << row.rows << " of cmake/driver-faults.txt: a driver that "
                         << "renders inside the draw calls leaves no work for a wait to take";
        }
        std::string figures;
        // The line between a wait and none: a call that waits for the work
        // takes about all of it.
        EXPECT_LT(proof::callShareOf(gl, callEntry, &figures), proof::kWaitedShare)
            << "the call must not have waited: " << figures;
        EXPECT_EQ(spy::libraryFences().created, 0);
        printf("%s\n", figures.c_str());
        gltest::closeGl(gl);
    });
}

}  // namespace
