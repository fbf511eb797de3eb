// What a wait covers on the current driver, seen two ways that need nothing
// of the driver but its pixels and its clock: markers (fences of the test's
// own, read after the wait) and the work a 1-pixel read-back still finds
// after the wait, against a read-back with no wait before it, interleaved
// round by round. Then the verdict against the driver's row of
// cmake/driver-faults.txt, if it has one (LUMARIX_EXPECTED_FAULT).
#ifndef WAIT_PROOF_H
#define WAIT_PROOF_H

#include <functional>
#include <string>

#include "offscreen_gl.h"

namespace gltest {

// The faults of cmake/driver-faults.txt, by their names there.
enum class Fault {
    None,
    // The driver renders inside the draw calls: nothing is left for any wait,
    // so neither witness can show one. Not a fault of the wait.
    SignalledAtCreation,
    // The wait returns while the work still runs.
    EarlyReturn,
    // The same, only where an unflushed fence of the app's own was made
    // after the work and before the wait.
    EarlyReturnBehindFence,
    // The work is done once the wait returns, yet a marker reads unsignalled.
    StaleStatus,
};
const char *faultName(Fault fault);

// The medians of one variant of the timed rounds: the call between the work
// and the read-back, and the read-back after it, in ms; and the share of the
// work it left, each round's read-back over the same round's whole work.
struct Timing {
    double callMs = 0, leftMs = 0, share = 0;
};

struct WaitEvidence {
    Fault seen = Fault::None;
    int draws = 0, rounds = 0;
    // The read-back with nothing before it: the whole work.
    double workMs = 0;
    // The wait alone, and behind a marker (an unflushed fence of the app's
    // own, made after the work); glFinish the same two ways, for comparison.
    Timing wait, waitBehindMarker, finish, finishBehindMarker;
    // Rounds whose marker read unsignalled before the wait, and how many of
    // those still read unsignalled after it.
    int markers = 0, unsignalledAfterWait = 0;
    // Every pixel check's complaint, empty when all were right.
    std::string wrongPixels;
    // The share of the work left to the read-back after a call: about 0
    // where the call covered the work, about 1 where it covered none of it.
    double leftShare(const Timing &timing) const { return timing.share; }
    std::string figures() const;
};

// A wait that leaves more than this share of the work to the read-back
// returned early: the midpoint between a wait that covers the work (0) and
// one that covers none of it (1), so that a loaded machine's noise, which
// moves a share by up to 0.3, cannot tip either.
constexpr double kMostLeftShare = 0.5;

// Runs both witnesses around wait (which must not make another context
// current), in rounds of every variant in a shuffled order, and says what
// they saw.
WaitEvidence observeWait(OffscreenGl &gl, const std::function<void()> &wait);

// How much work a read-back still finds after call, as a share of the whole
// work (medians of interleaved rounds): about 1 for a call that waits for
// nothing.
double leftShareAfter(OffscreenGl &gl, const std::function<void()> &call, std::string *figures);

// The driver's expected fault: the row and fault of LUMARIX_EXPECTED_FAULT
// ("ROW:FAULT", set from cmake/driver-faults.txt), or Fault::None and "".
Fault expectedFault(std::string *row);

struct Verdict {
    bool passed;
    std::string message;
};
// The evidence judged against the expected fault: a driver with no row must
// show the proof, a row's fault must show, and anything else fails, saying
// what to change.
Verdict judgeWait(const WaitEvidence &evidence);

}  // namespace gltest

#endif
