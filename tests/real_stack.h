// What the tests on Mesa's real EGL share: the first, probing call and the
// entry under watchdogs of their own, a round of the marker proof, and the
// marker proof's skip, decided by the probes of offscreen_gl and turned into
// a failure on a driver whose row of cmake/drivers.txt says it has shown the
// wait (LUMARIX_MARKERS=required).
#ifndef REAL_STACK_H
#define REAL_STACK_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "jni_trap.h"
#include "lumarix_eglfence.h"
#include "offscreen_gl.h"
#include "watchdog.h"

inline bool firstCall() {
    Watchdog watchdog("the first call's probe", Watchdog::fenceWaitSeconds());
    return IsEglKHRFenceSyncSupported();
}

// The entry, as the JVM calls it, under a watchdog.
inline void watchedEntry() {
    Watchdog watchdog("the fence wait", Watchdog::fenceWaitSeconds());
    callEntry();
}

// One round of the marker proof: heavy work and a marker the GPU has not
// reached, the entry, and then, with no wait of the test's own, the marker
// signalled and the work's pixels right. False where no marker could be
// queued unsignalled.
inline bool waitCoversMarkedWork(gltest::OffscreenGl &gl, int round) {
    EGLSyncKHR marker = gltest::queueWorkThenMarker(gl);
    if (marker == EGL_NO_SYNC_KHR) {
        ADD_FAILURE() << "round " << round
                      << ": the GPU finished even the heaviest work before it could be observed";
        return false;
    }
    watchedEntry();
    EXPECT_TRUE(gltest::markerSignalled(gl, marker)) << "round " << round;
    gltest::destroyMarker(gl, marker);
    EXPECT_EQ(gltest::checkHeavyOutput(gl), "") << "round " << round;
    return true;
}

inline bool markersRequired() {
    const char *markers = getenv("LUMARIX_MARKERS");
    return markers != nullptr && strcmp(markers, "required") == 0;
}

// Closes gl and skips the case, or fails it, where a marker cannot show the
// wait on the current driver.
#define SKIP_WHERE_MARKERS_CANNOT_SHOW(gl)                                          \
    if (const char *why = gltest::whyMarkersCannotShow(gl)) {                       \
        std::string renderer = gltest::renderer();                                  \
        gltest::closeOffscreenGl(gl);                                               \
        if (markersRequired()) {                                                    \
            FAIL() << "the driver has shown the wait before (markers: required in " \
                      "cmake/drivers.txt), yet the probe says: "                    \
                   << why << " (renderer: " << renderer << ")";                     \
        }                                                                           \
        GTEST_SKIP() << why << " (renderer: " << renderer << ")";                   \
    }

#endif
