/*
 * Measures whether a wait returns only after the queued GPU work is done, and turns that into a
 * verdict. The yardstick is a one-pixel read-back after the call: it takes about as long as the
 * work still left. observeWait sizes the work, times the call against a baseline in shuffled
 * rounds and names the fault it sees; judgeWait compares that with the fault expected by
 * LUMARIX_EXPECTED_FAULT. leftShareAfter uses the same timing for any call, without a verdict. All
 * of it needs the context of openOffscreenGl to be current.
 */
#include "wait_proof.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace gltest {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy because sorting reorders it. {3, 1, 2} gives 2, {1, 2, 3, 4} gives 2.5, and no
// values give 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One pixel read back: glReadPixels returns once the work that draws it is
// done, whatever any fence said. Its time is the work still left.
double timedReadBack(const OffscreenGl &gl) {
    unsigned char pixel[4];
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    Clock::time_point start = Clock::now();
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return msSince(start);
}

// Work long enough that noise and the read-back's own cost are a small share
// of it, on a fast host and under the emulator alike.
constexpr double kWorkMs = 60;
// With five rounds, two stalled ones cannot drag the median away from the other three.
constexpr int kTimedRounds = 5;

// The fewest draws (doubling) whose work a read-back takes kWorkMs to finish,
// the shorter of two tries: a loaded machine only ever makes one longer, and
// a single stalled read-back would pick far too little work.
int drawsForWork(OffscreenGl &gl) {
    // The first draw builds the shader's code: not work.
    queueHeavyWork(gl, 1);
    // Waits for the warm-up draw, so its cost does not leak into the first measurement; the time
    // itself is dropped.
    timedReadBack(gl);
    int draws = 1;
    for (; draws < kMostDraws; draws *= 2) {
        // Starting at the limit makes the second try run only if the first was long enough. A
        // first try of 45 ms doubles the draws at once; 90 then 50 ms doubles too; 90 then 70 ms
        // leaves 60 and stops. If the loop runs out of draws instead, judgeWait rejects work that
        // stayed far too short.
        double shortest = kWorkMs;
        for (int attempt = 0; attempt < 2 && shortest >= kWorkMs; attempt++) {
            queueHeavyWork(gl, draws);
            shortest = std::min(shortest, timedReadBack(gl));
        }
        if (shortest >= kWorkMs) {
            break;
        }
    }
    return draws;
}

// One way of treating the same work, with what its rounds measured. An empty call makes the
// baseline, whose read-back has to wait for all the work.
struct Variant {
    bool marker;                 // a marker made after the work, before the call
    std::function<void()> call;  // what runs between the work and the read-back
    std::vector<double> callMs, leftMs;
    int markers = 0, unsignalledAfter = 0;
    // Paired round by round with the variant that had nothing before its
    // read-back, so that drift between rounds cancels.
    Timing medians(const Variant &whole) const {
        std::vector<double> shares;
        // Index n is the same round in both lists, as each variant adds one entry per round
        // whatever its place in the order. If the baseline takes 60 ms in one round and 120 in the
        // next, leaving 6 and 12 ms gives a share of 0.1 both times. A baseline of zero counts as
        // 0 rather than dividing by it.
        for (size_t round = 0; round < leftMs.size() && round < whole.leftMs.size(); round++) {
            shares.push_back(whole.leftMs[round] > 0 ? leftMs[round] / whole.leftMs[round] : 0);
        }
        return {median(callMs), median(leftMs), median(shares)};
    }
};

// Rounds of the variants in an order shuffled per round, so that drift in
// the machine's load falls on each of them alike.
void timeRounds(OffscreenGl &gl, int draws, std::vector<Variant> &variants, std::string *wrong) {
    std::vector<size_t> order(variants.size());
    for (size_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    // A fixed seed, so each run goes through the same sequence of orders.
    std::mt19937 shuffle(20261224);
    for (int round = 0; round < kTimedRounds; round++) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t at : order) {
            Variant &variant = variants[at];
            // The queue is empty here, since the pass before ended with a read-back.
            queueHeavyWork(gl, draws);
            EGLSyncKHR marker = variant.marker ? createMarker(gl) : EGL_NO_SYNC_KHR;
            // Only a marker still unsignalled before the call can show it.
            bool seen = marker != EGL_NO_SYNC_KHR && !markerSignalled(gl, marker);
            Clock::time_point start = Clock::now();
            // The baseline has no call, and calling an empty std::function would throw.
            if (variant.call) {
                variant.call();
            }
            variant.callMs.push_back(msSince(start));
            if (seen) {
                variant.markers++;
                // Must come before the read-back, which finishes the work itself and would hide a
                // marker the call had left unsignalled.
                variant.unsignalledAfter += !markerSignalled(gl, marker);
            }
            variant.leftMs.push_back(timedReadBack(gl));
            if (marker != EGL_NO_SYNC_KHR) {
                destroyMarker(gl, marker);
            }
            // Comes after the timing, so its cost is not measured. Only the first mismatch is
            // kept.
            std::string pixels = checkHeavyOutput(gl);
            if (!pixels.empty() && wrong->empty()) {
                *wrong = "round " + std::to_string(round) + ": " + pixels;
            }
        }
    }
}

// The arguments are all doubles, so patterns must use conversions such as %.0f even for counts.
// Arguments beyond those the pattern uses are ignored, and text over 255 characters is cut.
std::string format(const char *pattern, double a, double b = 0, double c = 0, double d = 0,
                   double e = 0) {
    char text[256];
    snprintf(text, sizeof text, pattern, a, b, c, d, e);
    return text;
}

}  // namespace

// These names are also what expectedFault accepts, so changing one changes the values
// LUMARIX_EXPECTED_FAULT may take.
const char *faultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::SignalledAtCreation:
        return "signalled-at-creation";
    case Fault::EarlyReturn:
        return "early-return";
    case Fault::EarlyReturnBehindFence:
        return "early-return-behind-fence";
    case Fault::StaleStatus:
        return "stale-status";
    }
    return "?";
}

std::string WaitEvidence::figures() const {
    if (seen == Fault::SignalledAtCreation) {
        return "fences read signalled as soon as they are made, after draw calls that took a "
               "second: the work was done inside the draw calls";
    }
    return format(
               "work %.1f ms (%.0f draws); the wait alone took %.1f ms and left %.1f ms "
               "(share %.2f); ",
               workMs, draws, wait.callMs, wait.leftMs, leftShare(wait)) +
           format("behind a marker it took %.1f ms and left %.1f ms (share %.2f), ",
                  waitBehindMarker.callMs, waitBehindMarker.leftMs, leftShare(waitBehindMarker)) +
           std::to_string(unsignalledAfterWait) + " of " + std::to_string(markers) +
           " markers unsignalled after it; " +
           format(
               "glFinish left %.1f ms alone, %.1f ms behind a marker; medians of %.0f "
               "interleaved rounds",
               finish.leftMs, finishBehindMarker.leftMs, rounds);
}

WaitEvidence observeWait(OffscreenGl &gl, const std::function<void()> &wait) {
    WaitEvidence evidence;
    // Such a driver has no work left after the draw calls, so nothing is timed and the evidence
    // carries only the fault.
    if (fencesSignalAtCreation(gl)) {
        evidence.seen = Fault::SignalledAtCreation;
        return evidence;
    }
    evidence.draws = drawsForWork(gl);
    // The code below picks these by index: 0 the baseline, 1 the wait, 2 the wait behind a marker,
    // 3 and 4 the same two with glFinish for comparison.
    std::vector<Variant> variants{{false, nullptr, {}, {}},
                                  {false, wait, {}, {}},
                                  {true, wait, {}, {}},
                                  {false, glFinish, {}, {}},
                                  {true, glFinish, {}, {}}};
    timeRounds(gl, evidence.draws, variants, &evidence.wrongPixels);
    evidence.rounds = kTimedRounds;
    evidence.workMs = median(variants[0].leftMs);
    evidence.wait = variants[1].medians(variants[0]);
    evidence.waitBehindMarker = variants[2].medians(variants[0]);
    evidence.finish = variants[3].medians(variants[0]);
    evidence.finishBehindMarker = variants[4].medians(variants[0]);
    evidence.markers = variants[2].markers;
    evidence.unsignalledAfterWait = variants[2].unsignalledAfter;
    // The first match wins. A wait that leaves work both alone and behind a marker counts as
    // EarlyReturn; StaleStatus is reached only when the timings say the work was covered and yet a
    // marker still read unsignalled.
    if (evidence.leftShare(evidence.wait) > kMostLeftShare) {
        evidence.seen = Fault::EarlyReturn;
    } else if (evidence.leftShare(evidence.waitBehindMarker) > kMostLeftShare) {
        evidence.seen = Fault::EarlyReturnBehindFence;
    } else if (evidence.unsignalledAfterWait > 0) {
        evidence.seen = Fault::StaleStatus;
    }
    return evidence;
}

// Returns the median share of the work left after the call: near 0 if it waited for the work, near
// 1 if it did not. Wrong pixels are only added to *figures and do not change the result.
double leftShareAfter(OffscreenGl &gl, const std::function<void()> &call, std::string *figures) {
    int draws = drawsForWork(gl);
    std::vector<Variant> variants{{false, nullptr, {}, {}}, {false, call, {}, {}}};
    std::string wrong;
    timeRounds(gl, draws, variants, &wrong);
    Timing afterCall = variants[1].medians(variants[0]);
    *figures =
        format(
            "work %.1f ms (%.0f draws), left for the read-back after the call %.1f ms "
            "(share %.2f), medians of %.0f interleaved rounds",
            median(variants[0].leftMs), draws, afterCall.leftMs, afterCall.share, kTimedRounds) +
        (wrong.empty() ? "" : "; " + wrong);
    return afterCall.share;
}

// Reads the form row:fault. "abc:early-return" sets *row to "abc" and returns EarlyReturn; an
// unset or empty variable leaves *row empty and returns None.
Fault expectedFault(std::string *row) {
    row->clear();
    const char *expected = getenv("LUMARIX_EXPECTED_FAULT");
    if (expected == nullptr || *expected == 0) {
        return Fault::None;
    }
    const char *colon = strchr(expected, ':');
    if (colon == nullptr) {
        *row = expected;
        return Fault::None;
    }
    row->assign(expected, colon);
    for (Fault fault : {Fault::SignalledAtCreation, Fault::EarlyReturn,
                        Fault::EarlyReturnBehindFence, Fault::StaleStatus}) {
        if (strcmp(colon + 1, faultName(fault)) == 0) {
            return fault;
        }
    }
    return Fault::None;
}

// Passes in two cases only: no fault expected and none seen, or exactly the expected one seen. The
// checks that the evidence can be used come first, so an expected fault cannot excuse wrong pixels
// or work too short to time.
Verdict judgeWait(const WaitEvidence &evidence) {
    std::string row;
    Fault expected = expectedFault(&row);
    const char *expectedText = getenv("LUMARIX_EXPECTED_FAULT");
    if (!row.empty() && expected == Fault::None) {
        return {false, "LUMARIX_EXPECTED_FAULT='" + std::string(expectedText) +
                           "' names no fault this proof knows"};
    }
    std::string seen = faultName(evidence.seen);
    std::string figures = evidence.figures();
    if (!evidence.wrongPixels.empty()) {
        return {false, "the work drew wrong pixels: " + evidence.wrongPixels};
    }
    // The floor is 60 / 4 = 15 ms. SignalledAtCreation is exempt because observeWait returns
    // before timing anything.
    if (evidence.seen != Fault::SignalledAtCreation && evidence.workMs < kWorkMs / 4) {
        return {false, "the most work the proof queues was too short to measure: " + figures};
    }
    // Matters only when no fault was seen: the timing faults stand without a marker, but a pass
    // also needs one that could have shown the wait.
    if (evidence.seen == Fault::None && evidence.markers == 0) {
        return {false,
                "no marker read unsignalled before the wait, so none could show it: " + figures};
    }
    if (expected == Fault::None) {
        if (evidence.seen == Fault::None) {
            return {true, "the wait covered the work: " + figures};
        }
        return {false, "the wait did not cover the work (" + seen + "): " + figures +
                           ". A driver fault is recorded, with this evidence, as a row of "
                           "cmake/driver-faults.txt"};
    }
    std::string rowText =
        "row " + row + " of cmake/driver-faults.txt (" + faultName(expected) + ")";
    if (evidence.seen == expected) {
        return {true, "expected driver fault, " + rowText + ": " + figures};
    }
    // A fault that no longer shows fails as well, so its row cannot outlive it.
    if (evidence.seen == Fault::None) {
        return {false,
                "unexpected pass: remove the " + rowText + " and require the proof: " + figures};
    }
    return {false, "the " + rowText + " expects another fault than the one seen (" + seen +
                       "): " + figures};
}

}  // namespace gltest
