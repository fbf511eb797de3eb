// What the tests on Mesa's real EGL share: the first, probing call and the
// entry under watchdogs of their own, and the wait proof on the entry.
#ifndef REAL_STACK_H
#define REAL_STACK_H

#include <gtest/gtest.h>

#include <cstdio>

#include "driver_row.h"
#include "gl_context.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"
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

// The wait proof with the entry as the wait, judged against the driver's
// row of cmake/driver-faults.txt.
inline void proveTheEntryWaits(gltest::GlContext &gl, int rounds = proof::kRateRounds) {
    proof::Verdict verdict = gltest::judgeWaitAgainstRow(
        proof::observeWait(gl, watchedEntry, rounds, gltest::judgedByTiming()));
    printf("%s (renderer: %s)\n", verdict.message.c_str(), proof::renderer());
    EXPECT_TRUE(verdict.passed) << verdict.message;
}

#endif
