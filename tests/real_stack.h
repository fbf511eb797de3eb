// What the tests on Mesa's real EGL share: the first, probing call under a
// watchdog of its own, and the marker proof's skip, decided by the probes of
// offscreen_gl and turned into a failure on a driver whose row of
// cmake/drivers.txt says it has shown the wait (LUMARIX_MARKERS=required).
#ifndef REAL_STACK_H
#define REAL_STACK_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lumarix_eglfence.h"
#include "offscreen_gl.h"
#include "watchdog.h"

inline bool firstCall() {
    Watchdog watchdog("the first call's probe", Watchdog::kFenceWaitSeconds);
    return IsEglKHRFenceSyncSupported();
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
