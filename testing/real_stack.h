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
// row of cmake/driver-faults.txt. With LUMARIX_FLIP_ROW set, it is judged a
// second time, on the same rounds, with the row turned the other way, which
// it must fail saying why: a driver with a row that holds as if it had none,
// one with none as if it returned early, so that neither verdict can pass
// unnoticed. The decoys leave it unset: a flipped verdict quotes the other.
// With LUMARIX_EXPECT_WITNESS set (where the driver's row of
// cmake/drivers.txt says it can run), the witness must have judged, unless
// the timing judge was asked for: a witness that stops working would leave
// the proof to the timing judge unseen.
inline void proveTheEntryWaits(gltest::GlContext &gl, int rounds = proof::kRateRounds) {
    proof::WaitEvidence evidence =
        proof::observeWait(gl, watchedEntry, rounds, gltest::judgedByTiming());
    proof::Verdict verdict = proof::judgeWait(evidence, false);
    printf("%s (renderer: %s)\n", verdict.message.c_str(), proof::renderer());
    EXPECT_TRUE(verdict.passed) << verdict.message;
    if (gltest::flipsRow()) {
        proof::Verdict flipped = proof::judgeWait(evidence, true);
        printf("%s\n", flipped.message.c_str());
        EXPECT_TRUE(flipped.passed) << flipped.message;
    }
    if (getenv("LUMARIX_EXPECT_WITNESS") != nullptr && !gltest::judgedByTiming() &&
        !evidence.signalledAtCreation && evidence.judge != proof::Judge::Witness) {
        printf("FAIL: the witness did not judge: %s\n", evidence.timingWhy.c_str());
        ADD_FAILURE() << "the witness did not judge: " << evidence.timingWhy;
    }
}

#endif
