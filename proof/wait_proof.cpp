#include "wait_proof.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace proof {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// How long the calling thread has waited on a run queue, ready but not
// running, in ms (the kernel's schedstat); 0 where the kernel does not say.
double runQueueMs() {
    FILE *file = fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long long running = 0, waiting = 0;
    int read = fscanf(file, "%llu %llu", &running, &waiting);
    fclose(file);
    return read == 2 ? waiting / 1e6 : 0;
}

// One pixel read back: glReadPixels returns once the work that draws it is
// done, whatever any fence said. Its time, less what the test spent ready
// but not running (a loaded machine's stall, which would pass for work), is
// the work still left.
double timedReadBack(const GlContext &gl) {
    unsigned char pixel[4];
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    double stalled = runQueueMs();
    Clock::time_point start = Clock::now();
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    double ms = msSince(start);
    return std::max(0.0, ms - (runQueueMs() - stalled));
}

// Work long enough that a bare read-back's own cost is a small share of it,
// on a fast host and under the emulator alike, and short enough that the
// rate proof's many rounds stay cheap there. The quick proof's few rounds
// can each afford more, which keeps a wait with a time limit of a few ms
// apart from a true one on a loaded machine.
constexpr double kRateWorkMs = 12, kQuickWorkMs = 40;
// The work and rounds of callShareOf: long work keeps a call that waits far
// from one that does not, on a loaded machine and under the emulator.
constexpr double kShareWorkMs = 60;
constexpr int kShareRounds = 5;

// The fewest draws (doubling) whose work a read-back takes aimMs to finish,
// in both of two tries in a row: a loaded machine only ever makes one longer,
// and a single stalled read-back would pick far too little work.
int drawsForWork(GlContext &gl, double aimMs) {
    // The first draw builds the shader's code: not work.
    queueHeavyWork(gl, 1);
    timedReadBack(gl);
    int draws = 1;
    for (; draws < kMostDraws; draws *= 2) {
        double shortest = aimMs;
        for (int attempt = 0; attempt < 2 && shortest >= aimMs; attempt++) {
            queueHeavyWork(gl, draws);
            shortest = std::min(shortest, timedReadBack(gl));
        }
        if (shortest >= aimMs) {
            break;
        }
    }
    return draws;
}

// A condition of the rounds: nothing called (the whole work), or a call
// after what the app did since its work.
struct Variant {
    bool called;
    Call call;
    Before before;
    std::vector<double> callMs, leftMs;
    // After an app's fence made after the work, per round: -1 where it read
    // signalled before the wait (or there is none), else whether it read
    // signalled after the wait.
    std::vector<int> fence;
};

struct Rounds {
    std::vector<Variant> variants;  // the first calls nothing
    std::string wrongPixels;
};

// A round against the whole work W (docs/drivers.md, "How it is measured").
// W is a median because a stall stretches one round's work, not most.
bool unfinished(double leftMs, double wholeMs) { return leftMs > wholeMs / 2; }
bool early(double callMs, double leftMs, double wholeMs) {
    return callMs < wholeMs / 2 && unfinished(leftMs, wholeMs);
}
bool covered(double callMs, double leftMs, double wholeMs) {
    return callMs >= wholeMs / 2 && !unfinished(leftMs, wholeMs);
}

// Runs the variants, rounds times each, in an order shuffled per round.
Rounds timeRounds(GlContext &gl, int draws, int rounds, std::vector<Variant> variants,
                  const std::function<void()> &wait) {
    Rounds result;
    std::vector<size_t> order(variants.size());
    for (size_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    std::mt19937 shuffle(20261224);
    for (int round = 0; round < rounds; round++) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t at : order) {
            Variant &variant = variants[at];
            EGLSyncKHR fence = EGL_NO_SYNC_KHR;
            if (variant.called && variant.before == Before::FenceBeforeWork) {
                fence = createMarker(gl);
            }
            queueHeavyWork(gl, draws);
            bool unsignalledBefore = false;
            if (variant.called && variant.before == Before::Flush) {
                glFlush();
            } else if (variant.called && variant.before == Before::FenceAfterWork) {
                fence = createMarker(gl);
                unsignalledBefore = fence != EGL_NO_SYNC_KHR && !markerSignalled(gl, fence);
            }
            Clock::time_point start = Clock::now();
            if (variant.called) {
                if (variant.call == Call::Wait) {
                    wait();
                } else {
                    glFinish();
                }
            }
            variant.callMs.push_back(msSince(start));
            variant.fence.push_back(
                unsignalledBefore && variant.call == Call::Wait ? markerSignalled(gl, fence) : -1);
            variant.leftMs.push_back(timedReadBack(gl));
            if (fence != EGL_NO_SYNC_KHR) {
                destroyMarker(gl, fence);
            }
            std::string pixels = checkHeavyOutput(gl);
            if (!pixels.empty() && result.wrongPixels.empty()) {
                result.wrongPixels = "round " + std::to_string(round) + ": " + pixels;
            }
        }
    }
    result.variants = std::move(variants);
    return result;
}

// The variant's rate against the whole work.
Rate rateOf(const Variant &variant, double wholeMs) {
    Rate rate;
    for (size_t round = 0; round < variant.leftMs.size(); round++) {
        double call = variant.callMs[round], left = variant.leftMs[round];
        rate.rounds += unfinished(left, wholeMs) || covered(call, left, wholeMs);
        rate.unfinished += unfinished(left, wholeMs);
        rate.early += early(call, left, wholeMs);
    }
    rate.callMs = median(variant.callMs);
    rate.leftMs = median(variant.leftMs);
    return rate;
}

std::string format(const char *pattern, double a, double b = 0, double c = 0, double d = 0,
                   double e = 0) {
    char text[256];
    snprintf(text, sizeof text, pattern, a, b, c, d, e);
    return text;
}

// What the row expects of a condition, of the wait and glFinish alike.
enum class Expect { Never, Always, Sometimes };

Expect expectation(const ExpectedFaults &row, Before before) {
    bool flushed = before == Before::Flush || before == Before::FenceAfterWork;
    if (flushed && row.has(Fault::EarlyReturnAfterFlush)) {
        return Expect::Always;
    }
    // At random: in any condition that the row does not expect always.
    if (row.has(Fault::EarlyReturnAtRandom)) {
        return Expect::Sometimes;
    }
    return Expect::Never;
}

}  // namespace

std::string conditionName(Call call, Before before) {
    return std::string(call == Call::Wait ? "the wait " : "glFinish ") + beforeName(before);
}

const char *faultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::SignalledAtCreation:
        return "signalled-at-creation";
    case Fault::EarlyReturnAfterFlush:
        return "early-return-after-flush";
    case Fault::EarlyReturnAtRandom:
        return "early-return-at-random";
    case Fault::StaleStatus:
        return "stale-status";
    }
    return "?";
}

const char *beforeName(Before before) {
    switch (before) {
    case Before::Nothing:
        return "alone";
    case Before::Flush:
        return "after a glFlush";
    case Before::FenceAfterWork:
        return "after an app's fence made after the work";
    case Before::FenceBeforeWork:
        return "after an app's fence made before the work";
    }
    return "?";
}

std::string WaitEvidence::figures() const {
    if (signalledAtCreation) {
        return "fences read signalled as soon as they are made, after draw calls that took a "
               "second: the work was done inside the draw calls";
    }
    std::string text = format("work %.1f ms (%.0f draws), %.0f interleaved rounds of each; ",
                              workMs, draws, rounds);
    for (Call call : {Call::Wait, Call::Finish}) {
        text += call == Call::Wait ? "early rounds of the wait: " : "; of glFinish: ";
        for (Before before : kBefores) {
            const Rate &r = rate(call, before);
            text += std::string(before == Before::Nothing ? "" : ", ") + beforeName(before) + " " +
                    std::to_string(r.early) + " of " + std::to_string(r.rounds) +
                    (r.unfinished != r.early
                         ? " (" + std::to_string(r.unfinished) + " left the work unfinished)"
                         : "");
        }
    }
    const Rate &alone = rate(Call::Wait, Before::Nothing);
    text += format(
                " (of the rounds that showed either, the others' work done before the call;"
                " a read-back's time leaves out the test's own stalls)"
                "; 0 early of %.0f puts a rate below %.1f %% at 95 %%",
                rounds, 100 * upperBoundOfNone(rounds)) +
            format(
                "; the wait alone took %.1f ms and left %.1f ms, glFinish alone left %.1f ms "
                "(medians)",
                alone.callMs, alone.leftMs, rate(Call::Finish, Before::Nothing).leftMs) +
            "; app's fences made after the work and unsignalled after a wait that covered it: " +
            std::to_string(staleMarkers) + " of " + std::to_string(markers);
    return text;
}

WaitEvidence observeWait(GlContext &gl, const std::function<void()> &wait, int rounds) {
    WaitEvidence evidence;
    evidence.mesa = mesaVersion();
    if (fencesSignalAtCreation(gl)) {
        evidence.signalledAtCreation = true;
        return evidence;
    }
    evidence.aimMs = rounds >= kRateRounds ? kRateWorkMs : kQuickWorkMs;
    evidence.draws = drawsForWork(gl, evidence.aimMs);
    std::vector<Variant> variants{{false, Call::Wait, Before::Nothing, {}, {}, {}}};
    for (Call call : {Call::Wait, Call::Finish}) {
        for (Before before : kBefores) {
            variants.push_back({true, call, before, {}, {}, {}});
        }
    }
    // A loaded machine can stretch the read-backs that chose the work: where
    // the rounds show too little of it, they run again with more.
    Rounds result;
    for (int attempt = 0;; attempt++) {
        result = timeRounds(gl, evidence.draws, rounds, variants, wait);
        evidence.workMs = median(result.variants[0].leftMs);
        if (evidence.workMs >= evidence.aimMs / 2 || attempt == 2 || evidence.draws >= kMostDraws) {
            break;
        }
        int scale = static_cast<int>(std::ceil(evidence.aimMs / std::max(evidence.workMs, 0.1)));
        evidence.draws = std::min(kMostDraws, evidence.draws * std::max(scale, 2));
    }
    evidence.rounds = rounds;
    for (size_t at = 1; at < result.variants.size(); at++) {
        const Variant &variant = result.variants[at];
        evidence.rates[static_cast<int>(variant.call)][static_cast<int>(variant.before)] =
            rateOf(variant, evidence.workMs);
        // A fence is a witness only where the read-back shows the wait
        // covered the work: where it returned early a driver may call the
        // fence signalled with the work still running.
        for (size_t round = 0; round < variant.fence.size(); round++) {
            if (variant.fence[round] >= 0 &&
                covered(variant.callMs[round], variant.leftMs[round], evidence.workMs)) {
                evidence.markers++;
                evidence.staleMarkers += variant.fence[round] == 0;
            }
        }
    }
    evidence.wrongPixels = result.wrongPixels;
    return evidence;
}

double callShareOf(GlContext &gl, const std::function<void()> &call, std::string *figures) {
    int draws = drawsForWork(gl, kShareWorkMs);
    Rounds result = timeRounds(gl, draws, kShareRounds,
                               {{false, Call::Wait, Before::Nothing, {}, {}, {}},
                                {true, Call::Wait, Before::Nothing, {}, {}, {}}},
                               call);
    const Variant &whole = result.variants[0], &called = result.variants[1];
    double workMs = median(whole.leftMs), callMs = median(called.callMs);
    double share = workMs > 0 ? callMs / workMs : 1;
    *figures = format("work %.1f ms (%.0f draws); the call took %.2f ms (share %.2f) ", workMs,
                      draws, callMs, share) +
               format("and left %.1f ms to the read-back, medians of %.0f interleaved rounds",
                      median(called.leftMs), kShareRounds) +
               (result.wrongPixels.empty() ? "" : "; " + result.wrongPixels);
    return share;
}

double upperBoundOfNone(int n) { return 1 - std::pow(0.05, 1.0 / n); }

std::vector<Fault> faultsSeen(const WaitEvidence &evidence) {
    if (evidence.signalledAtCreation) {
        return {Fault::SignalledAtCreation};
    }
    bool afterFlush = false, atRandom = false;
    for (Before before : kBefores) {
        const Rate &rate = evidence.rate(Call::Wait, before);
        bool flushed = before == Before::Flush || before == Before::FenceAfterWork;
        if (rate.early > 0) {
            (flushed && 2 * rate.early > rate.rounds ? afterFlush : atRandom) = true;
        }
    }
    std::vector<Fault> seen;
    if (afterFlush) {
        seen.push_back(Fault::EarlyReturnAfterFlush);
    }
    if (atRandom) {
        seen.push_back(Fault::EarlyReturnAtRandom);
    }
    if (evidence.staleMarkers > 0) {
        seen.push_back(Fault::StaleStatus);
    }
    return seen;
}

bool ExpectedFaults::has(Fault fault) const {
    return std::find(faults.begin(), faults.end(), fault) != faults.end();
}

std::string mesaVersion() {
    const GLubyte *text = glGetString(GL_VERSION);
    std::string version = text != nullptr ? reinterpret_cast<const char *>(text) : "";
    size_t at = version.find("Mesa ");
    if (at == std::string::npos) {
        return "";
    }
    version = version.substr(at + 5);
    return version.substr(0, version.find_first_of(" -("));
}

ExpectedFaults expectedFaults(const std::string &row, const std::string &mesa) {
    ExpectedFaults expected;
    if (row.empty()) {
        return expected;
    }
    const std::string &value = row;
    size_t colon = value.find(':'), last = value.rfind(':');
    expected.row = value.substr(0, colon);
    if (colon == std::string::npos || last == colon) {
        expected.unknown = "(no fault, or no Mesa version)";
        return expected;
    }
    expected.versions = value.substr(last + 1);
    std::string faults = value.substr(0, last);
    if (std::string(" " + expected.versions + " ").find(" " + mesa + " ") == std::string::npos ||
        mesa.empty()) {
        expected.outside = "row " + expected.row + " of cmake/driver-faults.txt holds for Mesa " +
                           expected.versions + ", and this is " +
                           (mesa.empty() ? "no Mesa" : "Mesa " + mesa) + ": the proof is required";
        return expected;
    }
    for (size_t start = colon + 1, end; start <= faults.size(); start = end + 1) {
        end = std::min(faults.find(',', start), faults.size());
        std::string name = faults.substr(start, end - start);
        Fault fault = Fault::None;
        for (Fault known : {Fault::SignalledAtCreation, Fault::EarlyReturnAfterFlush,
                            Fault::EarlyReturnAtRandom, Fault::StaleStatus}) {
            if (name == faultName(known)) {
                fault = known;
            }
        }
        if (fault == Fault::None) {
            expected.unknown += (expected.unknown.empty() ? "" : ", ") + name;
        } else {
            expected.faults.push_back(fault);
        }
    }
    return expected;
}

namespace {

Verdict judgeAgainst(const WaitEvidence &evidence, const ExpectedFaults &row);

}  // namespace

Verdict judgeWait(const WaitEvidence &evidence, const std::string &rowText, bool flip) {
    ExpectedFaults row = expectedFaults(rowText, evidence.mesa);
    if (!flip || !row.unknown.empty()) {
        return judgeAgainst(evidence, row);
    }
    // The row turned the other way, which the proof must fail, saying why: a
    // row with a fault that must show, as if there were none; and none, or
    // one outside its versions, or one whose faults may not show (at
    // random), as if the driver returned early after every flush.
    Fault mustShow = Fault::None;
    for (Fault fault : row.faults) {
        if (fault != Fault::EarlyReturnAtRandom && mustShow == Fault::None) {
            mustShow = fault;
        }
    }
    std::string mustFail;
    if (mustShow == Fault::None) {
        std::vector<Fault> faults{Fault::EarlyReturnAfterFlush};
        if (row.has(Fault::EarlyReturnAtRandom)) {
            faults.push_back(Fault::EarlyReturnAtRandom);
        }
        row = ExpectedFaults{row.row.empty() ? "flipped" : row.row, evidence.mesa, "", faults, ""};
        mustFail = "verdict: unexpected-pass:";
    } else {
        mustFail = std::string("verdict: not-covered (") + faultName(mustShow);
        row = ExpectedFaults{};
    }
    Verdict verdict = judgeAgainst(evidence, row);
    bool failedSo = !verdict.passed && verdict.message.rfind(mustFail, 0) == 0;
    return {failedSo,
            std::string(failedSo ? "verdict: flipped-row-fails" : "verdict: flipped-row-passes") +
                ": the proof with the row flipped must begin \"" + mustFail + "\", and gave \"" +
                verdict.message + "\""};
}

namespace {

Verdict judgeAgainst(const WaitEvidence &evidence, const ExpectedFaults &row) {
    if (!row.unknown.empty()) {
        return {false, "verdict: unusable: the driver's row names no fault this proof knows: " +
                           row.unknown};
    }
    std::string figures =
        evidence.figures() + (row.outside.empty() ? "" : " (" + row.outside + ")");
    std::string rowText = "row " + row.row + " of cmake/driver-faults.txt (";
    for (size_t i = 0; i < row.faults.size(); i++) {
        rowText += (i ? ", " : "") + std::string(faultName(row.faults[i]));
    }
    rowText += "; measured on Mesa " + row.versions + ")";
    if (!evidence.wrongPixels.empty()) {
        return {false, "verdict: unusable: the work drew wrong pixels: " + evidence.wrongPixels};
    }
    if (evidence.signalledAtCreation != row.has(Fault::SignalledAtCreation)) {
        if (evidence.signalledAtCreation) {
            return {false,
                    "verdict: not-covered (signalled-at-creation): the wait did not cover "
                    "the work: " +
                        figures};
        }
        return {false, "verdict: unexpected-pass: remove the " + rowText +
                           " and require the proof: fences read unsignalled after the work"};
    }
    if (evidence.signalledAtCreation) {
        return {true, "verdict: expected-fault: " + rowText + ": " + figures};
    }
    if (evidence.workMs < evidence.aimMs / 4) {
        return {false,
                "verdict: unusable: the most work the proof queues was too short to measure: " +
                    figures};
    }
    for (Call call : {Call::Wait, Call::Finish}) {
        for (Before before : kBefores) {
            if (evidence.rate(call, before).rounds == 0) {
                return {false, "verdict: unusable: " + conditionName(call, before) +
                                   " showed nothing in any round, the work done before the call: " +
                                   figures};
            }
        }
    }
    // What the rounds show, condition by condition, against the row.
    std::string notCovered, unexpectedPass, otherRate;
    bool afterFlush = false, atRandom = false;
    for (Call call : {Call::Wait, Call::Finish}) {
        for (Before before : kBefores) {
            const Rate &rate = evidence.rate(call, before);
            std::string seen = conditionName(call, before) + " early in " +
                               std::to_string(rate.early) + " of " + std::to_string(rate.rounds);
            bool most = 2 * rate.early > rate.rounds;
            switch (expectation(row, before)) {
            case Expect::Never:
                if (rate.early > 0) {
                    notCovered += (notCovered.empty() ? "" : "; ") + seen;
                    bool flushed = before == Before::Flush || before == Before::FenceAfterWork;
                    (flushed && most ? afterFlush : atRandom) = true;
                }
                break;
            case Expect::Always:
                // Counted by the work left unfinished: a stall may make an
                // early return's call look long, never its work done.
                if (2 * rate.unfinished <= rate.rounds) {
                    unexpectedPass += (unexpectedPass.empty() ? "" : "; ") + seen;
                }
                break;
            case Expect::Sometimes:
                if (most) {
                    otherRate += (otherRate.empty() ? "" : "; ") + seen;
                }
                break;
            }
        }
    }
    // An app's fence is a witness only where the row expects the wait after
    // it to cover the work: a driver that returns early there may also call
    // the fence signalled with the work still running, or not once it is
    // done, and a stalled round can hide its early return from the clock.
    bool markersWitness = expectation(row, Before::FenceAfterWork) == Expect::Never;
    bool staleExpected = row.has(Fault::StaleStatus);
    if (markersWitness && !staleExpected && evidence.staleMarkers > 0) {
        notCovered +=
            std::string(notCovered.empty() ? "" : "; ") +
            "an app's fence unsignalled after a wait that covered the work (stale-status)";
    }
    if (!notCovered.empty()) {
        std::string seen = std::string(afterFlush ? "early-return-after-flush" : "") +
                           (afterFlush && atRandom ? ", " : "") +
                           (atRandom ? "early-return-at-random" : "");
        return {false, "verdict: not-covered" + (seen.empty() ? std::string() : " (" + seen + ")") +
                           ": the wait did not cover the work: " + notCovered + ": " + figures +
                           ". A driver fault is recorded, with this evidence, in "
                           "cmake/driver-faults.txt"};
    }
    if (!unexpectedPass.empty() ||
        (markersWitness && staleExpected && evidence.staleMarkers == 0)) {
        return {false, "verdict: unexpected-pass: remove the " + rowText +
                           " and require the proof: " + unexpectedPass + ": " + figures};
    }
    if (!otherRate.empty()) {
        return {false, "verdict: other-rate: the " + rowText +
                           " expects early rounds at random, in at most half of them: " +
                           otherRate + ": " + figures};
    }
    if (markersWitness && !staleExpected && evidence.markers == 0) {
        return {false,
                "verdict: unusable: no app's fence read unsignalled before a wait that covered "
                "the work, so none could show a stale status: " +
                    figures};
    }
    if (row.faults.empty()) {
        return {true, "verdict: covered: the wait covered the work in every round: " + figures};
    }
    return {true, "verdict: expected-fault: " + rowText + ": " + figures};
}

}  // namespace

}  // namespace proof
