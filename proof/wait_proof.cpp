#include "wait_proof.h"

#include <GLES2/gl2.h>
#include <fnmatch.h>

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
// done, whatever any fence said. Its time, less what the proof spent ready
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
// How often a condition short of rounds that show something gets more.
constexpr int kMostTopUps = 5;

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
    bool called = false;
    Call call = Call::Wait;
    Before before = Before::Nothing;
    std::vector<double> callMs, leftMs;
    // A second read-back right after the first, with the work done: the
    // machine's own stalls, in every round of every condition.
    std::vector<double> bareMs;
    // The witness's counter, per round, where it runs: what the work reaches
    // once done, and what it read before the call, right after it, and after
    // the read-back.
    std::vector<unsigned long long> expected, countBefore, countAfter, countSettled;
    // After an app's fence made after the work, per round: -1 where it read
    // signalled before the wait (or there is none), else whether it read
    // signalled after the wait.
    std::vector<int> fence;
};

Variant variantOf(bool called, Call call, Before before) {
    Variant variant;
    variant.called = called;
    variant.call = call;
    variant.before = before;
    return variant;
}

struct Rounds {
    std::vector<Variant> variants;  // the first calls nothing
    std::string wrongPixels;
};

// Queues the work of a round, counted where the witness runs: the count it
// reaches once done, or 0.
unsigned long long queueWork(GlContext &gl, int draws, bool counted) {
    if (counted) {
        return queueCountedWork(gl, draws);
    }
    queueHeavyWork(gl, draws);
    return 0;
}

// Runs the variants, rounds times each, in an order shuffled per round.
Rounds timeRounds(GlContext &gl, int draws, int rounds, std::vector<Variant> variants,
                  const std::function<void()> &wait, bool counted) {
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
            unsigned long long expected = queueWork(gl, draws, counted);
            bool unsignalledBefore = false;
            if (variant.called && variant.before == Before::Flush) {
                glFlush();
            } else if (variant.called && variant.before == Before::FenceAfterWork) {
                fence = createMarker(gl);
                unsignalledBefore = fence != EGL_NO_SYNC_KHR && !markerSignalled(gl, fence);
            }
            unsigned long long before = counted ? countedSoFar(gl) : 0;
            Clock::time_point start = Clock::now();
            if (variant.called) {
                if (variant.call == Call::Wait) {
                    wait();
                } else {
                    glFinish();
                }
            }
            // Read first, with no GL call between: what the call left undone.
            unsigned long long after = counted ? countedSoFar(gl) : 0;
            variant.callMs.push_back(msSince(start));
            variant.fence.push_back(
                unsignalledBefore && variant.call == Call::Wait ? markerSignalled(gl, fence) : -1);
            variant.leftMs.push_back(timedReadBack(gl));
            variant.bareMs.push_back(timedReadBack(gl));
            if (counted) {
                variant.expected.push_back(expected);
                variant.countBefore.push_back(before);
                variant.countAfter.push_back(after);
                variant.countSettled.push_back(countedSoFar(gl));
            }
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

// What a round of a call shows (docs/drivers.md, "How it is measured").
enum class Shown { Nothing, Covered, Early };

// By the witness: early when the counter read short of the work right after
// the call; nothing when it had reached it before the call began.
Shown shownByWitness(const Variant &variant, size_t round) {
    if (variant.countBefore[round] >= variant.expected[round]) {
        return Shown::Nothing;
    }
    return variant.countAfter[round] < variant.expected[round] ? Shown::Early : Shown::Covered;
}

// By timing, like with like: early when the read-back after the call took
// more than after glFinish alone (the reference, a median of the same
// interleaved rounds) by a share of the whole work W; nothing when the call
// took less than W/2 and left no more (the work was done before it began).
// A median, since a stall stretches one round's, not most.
Shown shownByTiming(const Variant &variant, size_t round, double wholeMs, double limitMs) {
    if (variant.leftMs[round] > limitMs) {
        return Shown::Early;
    }
    return variant.callMs[round] >= wholeMs / 2 ? Shown::Covered : Shown::Nothing;
}

// The witness checks itself every round: once the read-back has returned,
// the work is done, and the counter must read all of it. Empty where it did
// in every round, else the first round where it did not.
std::string witnessSelfCheck(const std::vector<Variant> &variants) {
    for (const Variant &variant : variants) {
        for (size_t round = 0; round < variant.countSettled.size(); round++) {
            if (variant.countSettled[round] != variant.expected[round]) {
                return "its counter read " + std::to_string(variant.countSettled[round]) + " of " +
                       std::to_string(variant.expected[round]) + " after a read-back";
            }
        }
    }
    return "";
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
    if (flushed(before) && row.has(Fault::EarlyReturnAfterFlush)) {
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

const char *judgeName(Judge judge) { return judge == Judge::Witness ? "witness" : "timing"; }

std::string WaitEvidence::figures() const {
    if (signalledAtCreation) {
        return "fences read signalled as soon as they are made, after draw calls that took a "
               "second: the work was done inside the draw calls";
    }
    std::string text = format("work %.1f ms (%.0f draws), %.0f interleaved rounds of each; ",
                              workMs, draws, rounds);
    text += judge == Judge::Witness
                ? std::string(
                      "judged by the witness (a counter of the work's fragments, read "
                      "right after the call)")
                : "judged by timing (" + timingWhy +
                      format(
                          "): early where the read-back left more than %.2f ms (glFinish "
                          "alone's %.2f ms and %.1f %% of the work, and twice the longest "
                          "stall, %.2f ms)",
                          limitMs, finishLeftMs, 100 * kLeftShare, stallMs);
    for (Call call : {Call::Wait, Call::Finish}) {
        text += call == Call::Wait ? "; early rounds of the wait: " : "; of glFinish: ";
        for (Before before : kBefores) {
            const Rate &r = rate(call, before);
            text += std::string(before == Before::Nothing ? "" : ", ") + beforeName(before) + " " +
                    std::to_string(r.early) + " of " + std::to_string(r.rounds);
        }
    }
    const Rate &alone = rate(Call::Wait, Before::Nothing);
    text += format(
                " (of the rounds whose work was not done before the call)"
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

WaitEvidence observeWait(GlContext &gl, const std::function<void()> &wait, int rounds,
                         bool byTiming) {
    WaitEvidence evidence;
    evidence.mesa = mesaVersion();
    evidence.renderer = renderer();
    if (fencesSignalAtCreation(gl)) {
        evidence.signalledAtCreation = true;
        return evidence;
    }
    bool counted = gl.counter != nullptr && !byTiming;
    evidence.timingWhy = counted ? "" : byTiming ? "asked for" : "no witness: " + gl.witnessWhy;
    evidence.aimMs = rounds >= kRateRounds ? kRateWorkMs : kQuickWorkMs;
    evidence.draws = drawsForWork(gl, evidence.aimMs);
    std::vector<Variant> variants{variantOf(false, Call::Wait, Before::Nothing)};
    for (Call call : {Call::Wait, Call::Finish}) {
        for (Before before : kBefores) {
            variants.push_back(variantOf(true, call, before));
        }
    }
    // A loaded machine can stretch the read-backs that chose the work: where
    // the rounds show too little of it, they run again with more.
    Rounds result;
    for (int attempt = 0;; attempt++) {
        result = timeRounds(gl, evidence.draws, rounds, variants, wait, counted);
        evidence.workMs = median(result.variants[0].leftMs);
        if (evidence.workMs >= evidence.aimMs / 2 || attempt == 2 || evidence.draws >= kMostDraws) {
            break;
        }
        int scale = static_cast<int>(std::ceil(evidence.aimMs / std::max(evidence.workMs, 0.1)));
        evidence.draws = std::min(kMostDraws, evidence.draws * std::max(scale, 2));
    }
    // Rounds whose work was done before the call show nothing (a stall
    // between the work and the call): more rounds, up to five times, until
    // each condition has as many that show something as were asked for. As
    // many as its share that showed something so far predicts: the
    // shortfall alone leaves a condition that shows something in two rounds
    // of three short again (58 of 60 after both, zink on Mesa 25, i386), and
    // the share alone, half the time (59 of 60 after both, llvmpipe on 4
    // loaded cores): a quarter more, and two. A last top-up of a few rounds
    // still fell short one time in ten when it was the second (58 and 59 of
    // 60, TSan's tree on 2 loaded cores): it goes on while one is short.
    for (int more = 0; more < kMostTopUps; more++) {
        int fewest = rounds;
        double wholeMs = median(result.variants[0].leftMs);
        for (const Variant &variant : result.variants) {
            int shown = 0;
            for (size_t round = 0; variant.called && round < variant.leftMs.size(); round++) {
                shown += (counted ? shownByWitness(variant, round)
                                  : shownByTiming(variant, round, wholeMs, kLeftShare * wholeMs)) !=
                         Shown::Nothing;
            }
            fewest = variant.called ? std::min(fewest, shown) : fewest;
        }
        if (fewest >= rounds) {
            break;
        }
        double ran = static_cast<double>(result.variants[0].leftMs.size());
        int moreRounds = static_cast<int>(std::min<double>(
            rounds, std::ceil(1.25 * (rounds - fewest) * ran / std::max(fewest, 1)) + 2));
        Rounds extra = timeRounds(gl, evidence.draws, moreRounds, variants, wait, counted);
        for (size_t at = 0; at < result.variants.size(); at++) {
            Variant &into = result.variants[at];
            const Variant &from = extra.variants[at];
            auto append = [](auto &to, const auto &values) {
                to.insert(to.end(), values.begin(), values.end());
            };
            append(into.callMs, from.callMs);
            append(into.leftMs, from.leftMs);
            append(into.bareMs, from.bareMs);
            append(into.expected, from.expected);
            append(into.countBefore, from.countBefore);
            append(into.countAfter, from.countAfter);
            append(into.countSettled, from.countSettled);
            append(into.fence, from.fence);
        }
        if (result.wrongPixels.empty()) {
            result.wrongPixels = extra.wrongPixels;
        }
    }
    std::string selfCheck = counted ? witnessSelfCheck(result.variants) : "";
    if (counted && !selfCheck.empty()) {
        counted = false;
        evidence.timingWhy = "the witness failed its self-check: " + selfCheck;
    }
    evidence.judge = counted ? Judge::Witness : Judge::Timing;
    // The limit, like with like: glFinish alone's median read-back and a
    // share of the work; on a machine whose read-backs stall, no less than
    // twice the longest stall in the same rounds: of glFinish alone's
    // read-backs, and of the bare ones after every round's (8 times as many,
    // so a stall as rare as one round in the run's is seen in them too).
    double stallMs = 0;
    for (const Variant &variant : result.variants) {
        if (variant.called && variant.call == Call::Finish && variant.before == Before::Nothing) {
            evidence.finishLeftMs = median(variant.leftMs);
            stallMs =
                std::max(stallMs, *std::max_element(variant.leftMs.begin(), variant.leftMs.end()));
        }
        if (!variant.bareMs.empty()) {
            stallMs =
                std::max(stallMs, *std::max_element(variant.bareMs.begin(), variant.bareMs.end()));
        }
    }
    evidence.stallMs = stallMs;
    evidence.limitMs = std::max(evidence.finishLeftMs + kLeftShare * evidence.workMs, 2 * stallMs);
    evidence.rounds = rounds;
    for (size_t at = 1; at < result.variants.size(); at++) {
        const Variant &variant = result.variants[at];
        Rate &rate =
            evidence.rates[static_cast<int>(variant.call)][static_cast<int>(variant.before)];
        std::vector<double> earlyLeft;
        for (size_t round = 0; round < variant.leftMs.size(); round++) {
            Shown shown = counted
                              ? shownByWitness(variant, round)
                              : shownByTiming(variant, round, evidence.workMs, evidence.limitMs);
            rate.rounds += shown != Shown::Nothing;
            if (shown == Shown::Early) {
                rate.early++;
                earlyLeft.push_back(
                    counted ? 1 - static_cast<double>(variant.countAfter[round]) /
                                      variant.expected[round]
                            : std::min(1.0, (variant.leftMs[round] - evidence.finishLeftMs) /
                                                std::max(evidence.workMs, 1e-3)));
            }
            // A fence is a witness only where the round shows the wait
            // covered the work: where it returned early a driver may call
            // the fence signalled with the work still running.
            if (variant.fence[round] >= 0 && shown == Shown::Covered) {
                evidence.markers++;
                evidence.staleMarkers += variant.fence[round] == 0;
            }
        }
        rate.callMs = median(variant.callMs);
        rate.leftMs = median(variant.leftMs);
        rate.earlyLeftShare = median(earlyLeft);
    }
    evidence.wrongPixels = result.wrongPixels;
    return evidence;
}

double callShareOf(GlContext &gl, const std::function<void()> &call, std::string *figures) {
    int draws = drawsForWork(gl, kShareWorkMs);
    Rounds result = timeRounds(gl, draws, kShareRounds,
                               {variantOf(false, Call::Wait, Before::Nothing),
                                variantOf(true, Call::Wait, Before::Nothing)},
                               call, false);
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

std::string Verdict::summary(const WaitEvidence &evidence) const {
    std::string figures = evidence.figures();
    size_t at = message.find(figures);
    std::string text = at == std::string::npos ? message : message.substr(0, at);
    while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '(')) {
        text.pop_back();
    }
    return text;
}

bool flushed(Before before) { return before == Before::Flush || before == Before::FenceAfterWork; }

double earlyShare(const Rate &rate) {
    return rate.rounds > 0 ? static_cast<double>(rate.early) / rate.rounds : 0;
}

bool flushedAboveUnflushed(const WaitEvidence &evidence, Call call) {
    double lowestFlushed = 1, highestUnflushed = 0;
    for (Before before : kBefores) {
        double share = earlyShare(evidence.rate(call, before));
        if (flushed(before)) {
            lowestFlushed = std::min(lowestFlushed, share);
        } else {
            highestUnflushed = std::max(highestUnflushed, share);
        }
    }
    return lowestFlushed > 0.5 && highestUnflushed <= lowestFlushed / 2;
}

std::vector<Fault> faultsSeen(const WaitEvidence &evidence) {
    if (evidence.signalledAtCreation) {
        return {Fault::SignalledAtCreation};
    }
    std::vector<Fault> seen;
    if (flushedAboveUnflushed(evidence, Call::Wait)) {
        seen.push_back(Fault::EarlyReturnAfterFlush);
    }
    // Early anywhere else: where the rounds do not show it as the flush's.
    for (Before before : kBefores) {
        const Rate &rate = evidence.rate(Call::Wait, before);
        if (rate.early > 0 && !(flushed(before) && !seen.empty())) {
            seen.push_back(Fault::EarlyReturnAtRandom);
            break;
        }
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

namespace {

const KnownRow kKnownRows[] = {
#include "known_faults.inc"
};

std::string series(const std::string &version) {
    size_t first = version.find('.');
    return first == std::string::npos ? version : version.substr(0, version.find('.', first + 1));
}

bool holdsFor(const KnownRow &row, const std::string &renderer, const std::string &mesa,
              std::string *why) {
    bool versionHolds = false;
    std::string versions = row.mesa;
    for (size_t start = 0, end; start < versions.size(); start = end + 1) {
        end = std::min(versions.find(' ', start), versions.size());
        versionHolds |= !mesa.empty() && sameSeries(versions.substr(start, end - start), mesa);
    }
    std::string rowText = std::string("row ") + row.name + " of cmake/driver-faults.txt";
    if (!versionHolds) {
        *why = rowText + " holds for the Mesa series of " + row.mesa + ", and this is " +
               (mesa.empty() ? "no Mesa" : "Mesa " + mesa) + ": the proof is required";
        return false;
    }
    if (fnmatch(row.renderer, renderer.c_str(), 0) != 0) {
        *why = rowText + " holds for the renderer " + row.renderer + ", and this is \"" + renderer +
               "\": the proof is required";
        return false;
    }
    return true;
}

}  // namespace

bool sameSeries(const std::string &a, const std::string &b) {
    return !a.empty() && series(a) == series(b);
}

const KnownRow *knownRowFor(const std::string &renderer, const std::string &mesa,
                            std::string *why) {
    std::string driver = renderer.substr(0, renderer.find_first_of(" ("));
    // Where none holds, the first whose Mesa series holds, else the first.
    const KnownRow *chosen = nullptr;
    std::string chosenWhy;
    bool chosenSeries = false;
    for (const std::string &name : {driver + "@" + LUMARIX_ABI_NAME, driver}) {
        for (const KnownRow &row : kKnownRows) {
            std::string rowName = row.name;
            if (strcmp(row.faults, "cannot-run") == 0 ||
                (rowName != name && rowName.rfind(name + "/", 0) != 0)) {
                continue;
            }
            std::string rowWhy;
            if (holdsFor(row, renderer, mesa, &rowWhy)) {
                *why = "";
                return &row;
            }
            bool series = rowWhy.find(" holds for the renderer ") != std::string::npos;
            if (chosen == nullptr || (series && !chosenSeries)) {
                chosen = &row;
                chosenWhy = rowWhy;
                chosenSeries = series;
            }
        }
    }
    *why = chosenWhy;
    return chosen;
}

ExpectedFaults expectedFaults(const KnownRow *row, const std::string &why) {
    ExpectedFaults expected;
    if (row == nullptr) {
        return expected;
    }
    expected.row = row->name;
    expected.versions = row->mesa;
    if (!why.empty()) {
        expected.outside = why;
        return expected;
    }
    std::string faults = row->faults;
    for (size_t start = 0, end; start <= faults.size(); start = end + 1) {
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

Verdict judgeWait(const WaitEvidence &evidence, bool flip) {
    std::string why;
    const KnownRow *known = knownRowFor(evidence.renderer, evidence.mesa, &why);
    ExpectedFaults row = expectedFaults(known, why);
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
                }
                break;
            case Expect::Always:
                if (2 * rate.early <= rate.rounds) {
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
        // Named as the wait's own rounds show them.
        std::string seen;
        for (Fault fault : faultsSeen(evidence)) {
            if (fault == Fault::EarlyReturnAfterFlush || fault == Fault::EarlyReturnAtRandom) {
                seen += (seen.empty() ? "" : ", ") + std::string(faultName(fault));
            }
        }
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
