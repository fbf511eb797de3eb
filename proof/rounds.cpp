// The rounds of the wait proof and what each witness saw in them: the
// counter, the clock and an app's fence's status, held against each other.
#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "text.h"
#include "wait_proof.h"

namespace proof {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

// The work and rounds of callShareOf: long work keeps a call that waits far
// from one that does not, on a loaded machine and under the emulator.
constexpr double kShareWorkMs = 60;
constexpr int kShareRounds = 5;
// How often a condition short of rounds that show something gets more.
constexpr int kMostTopUps = 5;
// The most draws of a round of long work.
constexpr int kMostLongDraws = 1 << 20;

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

// A round as each witness saw it.
struct Round {
    int draws = 0;
    // The clock: the call's time, the read-back's right after it (what it
    // left), a second read-back's with nothing left (the machine's own
    // stalls), and the time from the counter's read after the call to the
    // read-back's start, in which the work went on.
    double callMs = 0, leftMs = 0, bareMs = 0, gapMs = 0;
    // The counter, where it runs: what the work reaches once done, and what
    // it read right after an app's fence's status was read, before the
    // call, right after it, and after the read-back.
    unsigned long long expected = 0, atStatus = 0, before = 0, after = 0, settled = 0;
    // An app's fence made after the work: -1 where there is none, else
    // whether it read signalled before the call, and (the wait's rounds,
    // where it read unsignalled before) after it.
    int statusBefore = -1, statusAfter = -1;
};

// A condition of the rounds: nothing called (the whole work), or a call
// after what the app did since its work; or the wait alone on long work.
struct Variant {
    bool called = false, longWork = false;
    Call call = Call::Wait;
    Before before = Before::Nothing;
    std::vector<Round> rounds;
};

struct Rounds {
    std::vector<Variant> variants;                 // the first calls nothing; the last is long work
    std::vector<std::pair<size_t, size_t>> order;  // (variant, round) as they ran
    std::string wrongPixels;
};

Variant variantOf(bool called, Call call, Before before, bool longWork = false) {
    Variant variant;
    variant.called = called;
    variant.longWork = longWork;
    variant.call = call;
    variant.before = before;
    return variant;
}

// Queues the work of a round, counted where the witness runs: the count it
// reaches once done, or 0.
unsigned long long queueWork(GlContext &gl, int draws, bool counted) {
    if (counted) {
        return queueCountedWork(gl, draws);
    }
    queueHeavyWork(gl, draws);
    return 0;
}

Round runRound(GlContext &gl, const Variant &variant, int draws, const std::function<void()> &wait,
               bool counted) {
    Round round;
    round.draws = draws;
    EGLSyncKHR fence = EGL_NO_SYNC_KHR;
    if (variant.called && variant.before == Before::FenceBeforeWork) {
        fence = createMarker(gl);
    }
    round.expected = queueWork(gl, draws, counted);
    if (variant.called && variant.before == Before::Flush) {
        glFlush();
    } else if (variant.called && variant.before == Before::FenceAfterWork) {
        fence = createMarker(gl);
        if (fence != EGL_NO_SYNC_KHR) {
            round.statusBefore = markerSignalled(gl, fence);
            // Read after the status: short of the work now, it was then too.
            round.atStatus = counted ? countedSoFar(gl) : 0;
        }
    }
    round.before = counted ? countedSoFar(gl) : 0;
    Clock::time_point start = Clock::now();
    if (variant.called) {
        if (variant.call == Call::Wait) {
            wait();
        } else {
            glFinish();
        }
    }
    // Read first, with no GL call between: what the call left undone.
    round.after = counted ? countedSoFar(gl) : 0;
    Clock::time_point read = Clock::now();
    round.callMs = std::chrono::duration<double, std::milli>(read - start).count();
    if (round.statusBefore == 0 && variant.call == Call::Wait) {
        round.statusAfter = markerSignalled(gl, fence);
    }
    round.gapMs = msSince(read);
    round.leftMs = timedReadBack(gl);
    round.bareMs = timedReadBack(gl);
    round.settled = counted ? countedSoFar(gl) : 0;
    if (fence != EGL_NO_SYNC_KHR) {
        destroyMarker(gl, fence);
    }
    return round;
}

// Checks the pixels of the round just run, keeping the first complaint.
void checkPixels(const GlContext &gl, Rounds &into, const std::string &round) {
    std::string pixels = checkHeavyOutput(gl);
    if (!pixels.empty() && into.wrongPixels.empty()) {
        into.wrongPixels = round + ": " + pixels;
    }
}

// Runs the variants given (by index), times each, in an order shuffled per
// time, and checks every round's pixels.
void timeRounds(GlContext &gl, Rounds &into, const std::vector<size_t> &which, int times,
                const std::vector<int> &draws, const std::function<void()> &wait, bool counted,
                std::mt19937 &shuffle) {
    std::vector<size_t> order = which;
    for (int time = 0; time < times; time++) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t at : order) {
            Variant &variant = into.variants[at];
            variant.rounds.push_back(runRound(gl, variant, draws[at], wait, counted));
            into.order.emplace_back(at, variant.rounds.size() - 1);
            checkPixels(gl, into, "round " + std::to_string(variant.rounds.size() - 1));
        }
    }
}

// ---- The judges: what each witness says of a round.

// By the counter: early when it read short of the work right after the
// call; nothing when it had reached it before the call began.
Shown byCounter(const Round &round) {
    if (round.before >= round.expected) {
        return Shown::Nothing;
    }
    return round.after < round.expected ? Shown::Early : Shown::Covered;
}

double counterLeftShare(const Round &round) {
    return round.expected > 0 ? 1 - static_cast<double>(round.after) / round.expected : 0;
}

// By the clock, like with like: early when the read-back after the call
// took more than the limit; nothing when the call took less than half the
// whole work and left no more (the work was done before it began).
Shown byClock(const Round &round, double wholeMs, double limitMs) {
    if (round.leftMs > limitMs) {
        return Shown::Early;
    }
    return round.callMs >= wholeMs / 2 ? Shown::Covered : Shown::Nothing;
}

// What the rounds are judged against, once all have run.
struct Judges {
    bool counted = false;
    double workMs = 0;  // of the rounds' own draws
    int draws = 0;
    // glFinish alone's median read-back, and whether it covers the work;
    // the longest stall of the read-backs with nothing to wait for, of the
    // bare ones alone, and their median.
    double finishLeftMs = 0, stallMs = 0, bareStallMs = 0, bareMs = 0;
    bool finishWaits = true;
    // The whole work of a round of these draws.
    double wholeMs(const Round &round) const {
        return draws > 0 ? workMs * round.draws / draws : workMs;
    }
    // The most a call may leave to the read-back: like with like, glFinish
    // alone's and a share of the work, and no less than twice the longest
    // stall; where glFinish does not wait, a bare read-back's.
    double limitMs(double wholeMs) const {
        return finishWaits ? std::max(finishLeftMs + kLeftShare * wholeMs, 2 * stallMs)
                           : clockMs(wholeMs);
    }
    // The least work left that the clock can tell from none, by the bare
    // read-backs alone, which need no call that waits.
    double clockMs(double wholeMs) const {
        return std::max(bareMs + kLeftShare * wholeMs, 2 * bareStallMs);
    }
};

// A round judged: by the counter, where it judges, unless the clock then
// found under a quarter of what the counter says was left (disputed); else
// by the clock.
Shown judgeRound(const Round &round, const Judges &judges) {
    double wholeMs = judges.wholeMs(round);
    if (!judges.counted) {
        return byClock(round, wholeMs, judges.limitMs(wholeMs));
    }
    Shown shown = byCounter(round);
    double told = kClockPart * counterLeftShare(round) * wholeMs - round.gapMs;
    if (shown == Shown::Early && told > judges.clockMs(wholeMs) && round.leftMs < told) {
        return Shown::Disputed;
    }
    return shown;
}

// The share of the work a round left: the counter's, or the clock's.
double leftShareOf(const Round &round, const Judges &judges) {
    if (judges.counted) {
        return counterLeftShare(round);
    }
    double wholeMs = judges.wholeMs(round);
    double reference = judges.finishWaits ? judges.finishLeftMs : judges.bareMs;
    return std::min(1.0, std::max(0.0, round.leftMs - reference) / std::max(wholeMs, 1e-3));
}

}  // namespace

namespace {

// ---- observeWait's steps.

// The main rounds' variants: the whole work, then each call after each
// condition; last, the wait alone on long work.
constexpr size_t kMainVariants = 9;
constexpr size_t kLongVariant = kMainVariants;

Rounds newRounds() {
    Rounds rounds;
    rounds.variants.push_back(variantOf(false, Call::Wait, Before::Nothing));
    for (Call call : kCalls) {
        for (Before before : kBefores) {
            rounds.variants.push_back(variantOf(true, call, before));
        }
    }
    rounds.variants.push_back(variantOf(true, Call::Wait, Before::Nothing, true));
    return rounds;
}

size_t variantIndex(Call call, Before before) {
    return 1 + static_cast<size_t>(call) * 4 + static_cast<size_t>(before);
}

std::vector<size_t> mainVariants() {
    std::vector<size_t> which(kMainVariants);
    for (size_t at = 0; at < which.size(); at++) {
        which[at] = at;
    }
    return which;
}

// The main rounds. A loaded machine can stretch the read-backs that chose
// the work: where the rounds show too little of it, they run again with
// more.
Rounds runMainRounds(GlContext &gl, WaitEvidence &evidence, const std::function<void()> &wait,
                     bool counted, std::mt19937 &shuffle) {
    for (int attempt = 0;; attempt++) {
        Rounds result = newRounds();
        timeRounds(gl, result, mainVariants(), evidence.rounds,
                   std::vector<int>(kMainVariants, evidence.draws), wait, counted, shuffle);
        std::vector<double> whole;
        for (const Round &round : result.variants[0].rounds) {
            whole.push_back(round.leftMs);
        }
        evidence.workMs = median(whole);
        if (evidence.workMs >= evidence.aimMs / 2 || attempt == 2 || evidence.draws >= kMostDraws) {
            return result;
        }
        int scale = static_cast<int>(std::ceil(evidence.aimMs / std::max(evidence.workMs, 0.1)));
        evidence.draws = std::min(kMostDraws, evidence.draws * std::max(scale, 2));
    }
}

// Rounds whose work was done before the call show nothing (a stall
// between the work and the call): more rounds, up to five times, until
// each condition has as many that show something as were asked for. As
// many as its share that showed something so far predicts: the shortfall
// alone leaves a condition that shows something in two rounds of three
// short again (58 of 60 after both, zink on Mesa 25, i386), and the share
// alone, half the time (59 of 60 after both, llvmpipe on 4 loaded cores): a
// quarter more, and two. A last top-up of a few rounds still fell short one
// time in ten when it was the second (58 and 59 of 60, TSan's tree on 2
// loaded cores): it goes on while one is short.
void topUp(GlContext &gl, Rounds &result, const WaitEvidence &evidence,
           const std::function<void()> &wait, bool counted, std::mt19937 &shuffle) {
    const int rounds = evidence.rounds;
    for (int more = 0; more < kMostTopUps; more++) {
        int fewest = rounds;
        for (size_t at = 1; at < kMainVariants; at++) {
            int shown = 0;
            for (const Round &round : result.variants[at].rounds) {
                shown += (counted ? byCounter(round)
                                  : byClock(round, evidence.workMs,
                                            kLeftShare * evidence.workMs)) != Shown::Nothing;
            }
            fewest = std::min(fewest, shown);
        }
        if (fewest >= rounds) {
            return;
        }
        double ran = static_cast<double>(result.variants[0].rounds.size());
        int moreRounds = static_cast<int>(std::min<double>(
            rounds, std::ceil(1.25 * (rounds - fewest) * ran / std::max(fewest, 1)) + 2));
        timeRounds(gl, result, mainVariants(), moreRounds,
                   std::vector<int>(kMainVariants, evidence.draws), wait, counted, shuffle);
    }
}

// The wait alone after long work, as many rounds as the run affords: a
// wait with a time limit returns before such work ends.
void runLongRounds(GlContext &gl, Rounds &result, const WaitEvidence &evidence,
                   const std::function<void()> &wait, bool counted, std::mt19937 &shuffle) {
    std::vector<double> lengths =
        evidence.rounds >= kRateRounds
            ? std::vector<double>(std::begin(kLongWorkMs), std::end(kLongWorkMs))
            : std::vector<double>(std::begin(kQuickLongWorkMs), std::end(kQuickLongWorkMs));
    std::shuffle(lengths.begin(), lengths.end(), shuffle);
    Variant &variant = result.variants[kLongVariant];
    for (double ms : lengths) {
        double draws = std::ceil(evidence.draws * ms / std::max(evidence.workMs, 0.1));
        int longDraws =
            static_cast<int>(std::min<double>(kMostLongDraws, std::max<double>(draws, 1)));
        variant.rounds.push_back(runRound(gl, variant, longDraws, wait, counted));
        result.order.emplace_back(kLongVariant, variant.rounds.size() - 1);
        checkPixels(gl, result, "a round of long work");
    }
}

// The witness checks itself every round: once the read-back has returned,
// the work is done, and the counter must read all of it, no more and no
// less. Empty where it did in every round, else the first round where it
// did not.
std::string witnessSelfCheck(const std::vector<Variant> &variants) {
    for (const Variant &variant : variants) {
        for (const Round &round : variant.rounds) {
            if (round.settled != round.expected) {
                return "its counter read " + std::to_string(round.settled) + " of " +
                       std::to_string(round.expected) + " after a read-back";
            }
        }
    }
    return "";
}

// Whether glFinish alone covers the work, by its own rounds: by the counter
// where it judges (early in at most half of those that showed something),
// else by the read-back (its median no longer than a bare one's by a share
// of the work); *shown says what they show where it does not.
bool finishCovers(const Variant &finish, const Judges &judges, std::string *shown) {
    if (judges.counted) {
        int early = 0, rounds = 0;
        for (const Round &round : finish.rounds) {
            Shown seen = byCounter(round);
            rounds += seen != Shown::Nothing;
            early += seen == Shown::Early;
        }
        *shown = "glFinish alone returned with the counter short of the work in " +
                 std::to_string(early) + " of " + std::to_string(rounds) + " rounds";
        return 2 * early <= rounds;
    }
    std::vector<double> calls;
    for (const Round &round : finish.rounds) {
        calls.push_back(round.callMs);
    }
    double callMs = median(calls);
    *shown = format(
        "glFinish alone took %.2f ms and left %.2f ms of the %.1f ms work to the read-back "
        "(medians), where a bare read-back takes %.2f ms: it returns before the work is done, "
        "so its rounds set no limit",
        callMs, judges.finishLeftMs, judges.workMs, judges.bareMs);
    return callMs >= kWaitedShare * judges.workMs &&
           judges.finishLeftMs <= judges.bareMs + kReferenceLeftShare * judges.workMs;
}

Judges judgesOf(const Rounds &result, const WaitEvidence &evidence, bool counted) {
    Judges judges;
    judges.counted = counted;
    judges.workMs = evidence.workMs;
    judges.draws = evidence.draws;
    std::vector<double> bare, finishLeft;
    for (const Variant &variant : result.variants) {
        for (const Round &round : variant.rounds) {
            bare.push_back(round.bareMs);
            judges.bareStallMs = std::max(judges.bareStallMs, round.bareMs);
        }
    }
    judges.bareMs = median(bare);
    const Variant &finish = result.variants[variantIndex(Call::Finish, Before::Nothing)];
    double finishStall = 0;
    for (const Round &round : finish.rounds) {
        finishLeft.push_back(round.leftMs);
        finishStall = std::max(finishStall, round.leftMs);
    }
    judges.finishLeftMs = median(finishLeft);
    std::string shown;
    judges.finishWaits = finishCovers(finish, judges, &shown);
    // The read-backs after glFinish alone had nothing to wait for only where
    // it waits.
    judges.stallMs =
        judges.finishWaits ? std::max(judges.bareStallMs, finishStall) : judges.bareStallMs;
    return judges;
}

}  // namespace

namespace {

// What a condition's rounds came to, before their medians are taken.
struct Tally {
    std::vector<double> callMs, leftMs, earlyShare, disputedShare, disputedLeft;
};

// The app's fence of a round made after the work: a marker where it read
// unsignalled before a wait that covered the work; an early status where
// it read signalled with the work still running (by the counter, or by a
// call after it that took half the work).
void countStatus(const Round &round, const Variant &variant, Shown shown, const Judges &judges,
                 WaitEvidence &evidence, int *signalledBefore) {
    if (variant.call == Call::Wait && round.statusBefore == 0 && shown == Shown::Covered) {
        evidence.markers++;
        evidence.staleMarkers += round.statusAfter == 0;
    }
    if (round.statusBefore != 1) {
        return;
    }
    ++*signalledBefore;
    bool running = judges.counted ? round.atStatus < round.expected
                                  : round.callMs >= judges.wholeMs(round) / 2;
    if (running) {
        evidence.earlyStatus++;
        evidence.earlyStatusCovered += shown == Shown::Covered;
    }
}

// Each round judged, in the order they ran, into its condition's rate.
void rateRounds(const Rounds &result, const Judges &judges, WaitEvidence &evidence,
                std::vector<Tally> &tallies, int *signalledBefore) {
    tallies.assign(kMainVariants, Tally());
    for (auto [at, index] : result.order) {
        const Variant &variant = result.variants[at];
        if (!variant.called) {
            continue;
        }
        const Round &round = variant.rounds[index];
        Shown shown = judgeRound(round, judges);
        double share = leftShareOf(round, judges);
        Rate &rate =
            variant.longWork
                ? evidence.longRate
                : evidence.rates[static_cast<int>(variant.call)][static_cast<int>(variant.before)];
        Tally &tally = tallies[at - 1];
        rate.rounds += shown == Shown::Covered || shown == Shown::Early;
        rate.early += shown == Shown::Early;
        rate.disputed += shown == Shown::Disputed;
        tally.callMs.push_back(round.callMs);
        tally.leftMs.push_back(round.leftMs);
        if (shown == Shown::Early) {
            tally.earlyShare.push_back(share);
        } else if (shown == Shown::Disputed) {
            tally.disputedShare.push_back(share);
            tally.disputedLeft.push_back(round.leftMs);
        }
        if (variant.longWork) {
            evidence.longMs.push_back(judges.wholeMs(round));
        }
        countStatus(round, variant, shown, judges, evidence, signalledBefore);
        evidence.seen.push_back({variant.call, variant.before, variant.longWork, shown,
                                 round.callMs, round.leftMs, share});
    }
    for (size_t at = 1; at <= kMainVariants; at++) {
        const Variant &variant = result.variants[at];
        Rate &rate =
            variant.longWork
                ? evidence.longRate
                : evidence.rates[static_cast<int>(variant.call)][static_cast<int>(variant.before)];
        rate.callMs = median(tallies[at - 1].callMs);
        rate.leftMs = median(tallies[at - 1].leftMs);
        rate.earlyLeftShare = median(tallies[at - 1].earlyShare);
    }
}

std::string conditionOf(size_t variant) {
    if (variant == kLongVariant) {
        return "the wait on long work";
    }
    return conditionName(static_cast<Call>((variant - 1) / 4),
                         static_cast<Before>((variant - 1) % 4));
}

// Where the witnesses disagree: the counter and the clock; an app's fence's
// status and the counter or the clock;
// and glFinish, the timing judge's reference, and its read-back.
void findDisputes(const std::vector<Tally> &tallies, const Judges &judges, int signalledBefore,
                  WaitEvidence &evidence) {
    if (!judges.counted && !judges.finishWaits) {
        evidence.disputes.push_back("timing cannot judge: " + evidence.finishShown);
    }
    // Said once, with the conditions it was seen in.
    std::vector<std::string> early;
    std::vector<double> earlyShare, earlyLeft;
    for (size_t at = 1; at <= kMainVariants; at++) {
        const Tally &tally = tallies[at - 1];
        if (!tally.disputedShare.empty()) {
            early.push_back(conditionOf(at) + " " + std::to_string(tally.disputedShare.size()));
            earlyShare.insert(earlyShare.end(), tally.disputedShare.begin(),
                              tally.disputedShare.end());
            earlyLeft.insert(earlyLeft.end(), tally.disputedLeft.begin(), tally.disputedLeft.end());
        }
    }
    if (!early.empty()) {
        evidence.disputes.push_back(
            "the counter said the call left work undone in " + std::to_string(earlyShare.size()) +
            " rounds (" + joined(early, ", ") +
            format("), a median %.0f %% of it, where the read-back right after found %.2f ms left "
                   "(median): the counter and the clock disagree",
                   100 * median(earlyShare), median(earlyLeft)));
    }
    // The counter shows it in one round; the clock, in most of the rounds
    // whose fence read signalled, and three at least.
    int statusCovered = evidence.earlyStatusCovered;
    if (judges.counted ? statusCovered > 0
                       : statusCovered >= 3 && 2 * statusCovered > signalledBefore) {
        evidence.statusDispute =
            ("an app's fence made after the work read signalled with the work still running (" +
             std::string(judges.counted ? "the counter short of it"
                                        : "the call after it taking "
                                          "half the work") +
             ") in " + std::to_string(statusCovered) +
             " rounds that the call then covered: the fence's status and the " +
             (judges.counted ? "counter" : "clock") +
             " disagree, so no app's fence can show a "
             "stale status");
    }
}

}  // namespace

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

unsigned newSeed() {
    std::random_device device;
    return device() ^ static_cast<unsigned>(Clock::now().time_since_epoch().count());
}

WaitEvidence observeWait(GlContext &gl, const std::function<void()> &wait, int rounds,
                         bool byTiming, unsigned seed) {
    WaitEvidence evidence;
    evidence.seed = seed;
    evidence.rounds = rounds;
    evidence.mesa = mesaVersion();
    evidence.renderer = renderer();
    Creation creation = fencesSignalAtCreation(gl);
    if (creation.signalled) {
        evidence.signalledAtCreation = true;
        evidence.creationCounted = creation.counted;
        evidence.creationMs = creation.drawMs;
        return evidence;
    }
    bool counted = gl.counter != nullptr && !byTiming;
    evidence.timingWhy = counted ? "" : byTiming ? "asked for" : "no witness: " + gl.witnessWhy;
    evidence.aimMs = rounds >= kRateRounds ? kRateWorkMs : kQuickWorkMs;
    evidence.draws = drawsForWork(gl, evidence.aimMs);
    std::mt19937 shuffle(seed);
    Rounds result = runMainRounds(gl, evidence, wait, counted, shuffle);
    topUp(gl, result, evidence, wait, counted, shuffle);
    runLongRounds(gl, result, evidence, wait, counted, shuffle);
    std::string selfCheck = counted ? witnessSelfCheck(result.variants) : "";
    if (!selfCheck.empty()) {
        counted = false;
        evidence.timingWhy = "the witness failed its self-check: " + selfCheck;
    }
    evidence.judge = counted ? Judge::Witness : Judge::Timing;
    Judges judges = judgesOf(result, evidence, counted);
    evidence.finishLeftMs = judges.finishLeftMs;
    evidence.stallMs = judges.stallMs;
    evidence.bareMs = judges.bareMs;
    evidence.limitMs = judges.limitMs(evidence.workMs);
    evidence.finishWaits =
        finishCovers(result.variants[variantIndex(Call::Finish, Before::Nothing)], judges,
                     &evidence.finishShown);
    std::vector<Tally> tallies;
    int signalledBefore = 0;
    rateRounds(result, judges, evidence, tallies, &signalledBefore);
    findDisputes(tallies, judges, signalledBefore, evidence);
    std::sort(evidence.longMs.begin(), evidence.longMs.end());
    evidence.wrongPixels = result.wrongPixels;
    return evidence;
}

double callShareOf(GlContext &gl, const std::function<void()> &call, std::string *figures) {
    int draws = drawsForWork(gl, kShareWorkMs);
    Rounds result;
    result.variants = {variantOf(false, Call::Wait, Before::Nothing),
                       variantOf(true, Call::Wait, Before::Nothing)};
    std::mt19937 shuffle(newSeed());
    timeRounds(gl, result, {0, 1}, kShareRounds, {draws, draws}, call, false, shuffle);
    std::vector<double> whole, called, left;
    for (const Round &round : result.variants[0].rounds) {
        whole.push_back(round.leftMs);
    }
    for (const Round &round : result.variants[1].rounds) {
        called.push_back(round.callMs);
        left.push_back(round.leftMs);
    }
    double workMs = median(whole), callMs = median(called);
    double share = workMs > 0 ? callMs / workMs : 1;
    *figures = format("work %.1f ms (%d draws); the call took %.2f ms (share %.2f) ", workMs, draws,
                      callMs, share) +
               format("and left %.1f ms to the read-back, medians of %d interleaved rounds",
                      median(left), kShareRounds) +
               (result.wrongPixels.empty() ? "" : "; " + result.wrongPixels);
    return share;
}

}  // namespace proof
