// What a wait covers on the current driver, judged by rates over rounds of
// the same work under each condition an app may meet, and the verdict
// against the driver's row of cmake/driver-faults.txt. How the rounds are
// run and judged is said once, in docs/drivers.md ("How it is measured").
#ifndef WAIT_PROOF_H
#define WAIT_PROOF_H

#include <functional>
#include <string>
#include <vector>

#include "gl_work.h"
#include "known_rows.h"

namespace proof {

// What the app did between its work and the call: one table, its words in
// prose and its JSON key.
enum class Before { Nothing, Flush, FenceAfterWork, FenceBeforeWork };
struct Condition {
    Before before;
    const char *name, *key;
};
constexpr Condition kConditions[] = {
    {Before::Nothing, "alone", "alone"},
    {Before::Flush, "after a glFlush", "after-flush"},
    {Before::FenceAfterWork, "after an app's fence made after the work",
     "after-fence-made-after-work"},
    {Before::FenceBeforeWork, "after an app's fence made before the work",
     "after-fence-made-before-work"},
};
constexpr Before kBefores[] = {Before::Nothing, Before::Flush, Before::FenceAfterWork,
                               Before::FenceBeforeWork};
const char *beforeName(Before before);
const char *beforeKey(Before before);
// The call: the wait under test, or glFinish, the same way, for comparison.
enum class Call { Wait, Finish };
constexpr Call kCalls[] = {Call::Wait, Call::Finish};
const char *callName(Call call);  // "the wait", "glFinish"
const char *callKey(Call call);   // "wait", "glFinish"
// "the wait after a glFlush", "glFinish alone", ...
std::string conditionName(Call call, Before before);

// A condition's rounds that showed either an early return or a wait, how
// many of them returned early, those whose witnesses disagreed (counted in
// neither), the medians of the call's time and of what it left to the
// read-back over all its rounds, in ms, and the median share of the work
// that its early rounds left undone.
struct Rate {
    int early = 0, rounds = 0, disputed = 0;
    double callMs = 0, leftMs = 0, earlyLeftShare = 0;
};

// How the rounds were judged: by the witness's counter, exact; or, where the
// context cannot have it, by timing against glFinish's rounds.
enum class Judge { Witness, Timing };
const char *judgeName(Judge judge);

// What a round showed: nothing (the work was done before the call), the
// call covered the work, it returned early, or its witnesses disagreed.
enum class Shown { Nothing, Covered, Early, Disputed };

// A round as the judges saw it, in the order the rounds ran: its condition
// (long work: the wait alone, after work that outlasts a time limit), what
// it showed, the call's time and what it left to the read-back (ms), and
// the share of the work left undone, by the counter or the clock.
struct SeenRound {
    Call call = Call::Wait;
    Before before = Before::Nothing;
    bool longWork = false;
    Shown shown = Shown::Nothing;
    double callMs = 0, leftMs = 0, leftShare = 0;
};

struct WaitEvidence {
    unsigned seed = 0;  // of the rounds' order: the same seed, the same order
    // Fences read signalled as soon as they were made, after draw calls that
    // took creationMs (and, where the witness runs, with the counter showing
    // the work done).
    bool signalledAtCreation = false, creationCounted = false;
    double creationMs = 0;
    int draws = 0, rounds = 0;
    double aimMs = 0;   // the work it aimed at
    double workMs = 0;  // the median of the rounds with no call: the whole work
    Judge judge = Judge::Timing;
    std::string timingWhy;  // why the witness did not judge, where it did not
    // The timing judge's reference, what a read-back after glFinish alone
    // leaves (median, ms), the most a call may leave, the longest stall of a
    // read-back with nothing left to wait for, and the median of those.
    double finishLeftMs = 0, limitMs = 0, stallMs = 0, bareMs = 0;
    // Whether glFinish alone's own rounds show it covering the work (by the
    // counter, or by its read-back), which the timing judge needs; else what
    // they show.
    bool finishWaits = true;
    std::string finishShown;
    Rate rates[2][4];  // by Call, then Before
    const Rate &rate(Call call, Before before) const {
        return rates[static_cast<int>(call)][static_cast<int>(before)];
    }
    // The wait alone after long work, of the lengths in longMs (ms each).
    Rate longRate;
    std::vector<double> longMs;
    // Rounds of the wait after an app's fence made after the work in which
    // the wait covered the work and the fence read unsignalled before it,
    // and how many of those read unsignalled after it too.
    int markers = 0, staleMarkers = 0;
    // Rounds in which an app's fence made after the work read signalled with
    // the work still running (by the counter, or a call after it that took
    // half the work), and of those, how many the call then covered.
    int earlyStatus = 0, earlyStatusCovered = 0;
    // Where the witnesses disagree, each a sentence: the rounds cannot tell.
    std::vector<std::string> disputes;
    // Where an app's fence's status and the counter or the clock disagree, a
    // sentence: no app's fence can show a stale status, which matters where
    // the fences are witnesses (a row that expects an early return after
    // them says they are not).
    std::string statusDispute;
    std::vector<SeenRound> seen;
    // Every pixel check's complaint, empty when all were right.
    std::string wrongPixels;
    std::string mesa;      // mesaVersion() of the driver that showed it
    std::string renderer;  // and its renderer()
    std::string figures() const;
    // Whether the timing judge decided with no reference that waits.
    bool timingUnfounded() const { return judge == Judge::Timing && !finishWaits; }
};

// Rounds of each condition: 0 early of 60 puts the rate below 5 % at 95 %
// confidence. The quick proof of the window, JVM and JOGL tests tells a wait
// from none or from a time-limited one, not a rate.
constexpr int kRateRounds = 60;
constexpr int kQuickRounds = 8;
// The work of a round, ms at least: long enough that a bare read-back's own
// cost is a small share of it, on a fast host and under the emulator alike,
// and short enough that the rate proof's many rounds stay cheap there. The
// quick proof's few rounds can each afford more, which keeps a wait with a
// time limit of a few ms apart from a true one on a loaded machine.
constexpr double kRateWorkMs = 12, kQuickWorkMs = 40;
// The long work of the rounds that outlast a wait with a time limit, ms: a
// full run's (kRateRounds or more), and a shorter one's.
constexpr double kLongWorkMs[] = {250, 1000, 4000};
constexpr double kQuickLongWorkMs[] = {250};
// The lengths of long work, in s: "0.25, 1 and 4 s".
std::string lengthsOf(const std::vector<double> &ms);

// A seed for a run's order: a new one each call.
unsigned newSeed();
// Runs the conditions around wait (which must not make another context
// current), rounds times each, in an order that seed shuffles, then the
// long work, and says what they saw: judged by the witness where the
// context has it, unless byTiming, else by timing.
WaitEvidence observeWait(GlContext &gl, const std::function<void()> &wait, int rounds = kRateRounds,
                         bool byTiming = false, unsigned seed = newSeed());

// The faults that the wait's own rounds show, without a row: signalled at
// creation; an early return in most rounds of an unflushed condition
// (always); after a flush, where flushedAboveUnflushed; on long work alone;
// one in some round of any other condition (at random); an app's fence read
// unsignalled after a wait that the rounds show covered the work (stale
// status).
std::vector<Fault> faultsSeen(const WaitEvidence &evidence);
// Whether the work was flushed before the call: by a glFlush, or by an app's
// fence made after it.
bool flushed(Before before);
// More than half of the rounds early: what the proof calls always.
bool mostlyEarly(const Rate &rate);
// Whether the call's rounds show an early return that comes with the flush:
// more than half of every flushed condition's rounds early, and no
// unflushed condition early in more than half as many.
bool flushedAboveUnflushed(const WaitEvidence &evidence, Call call);
// Whether the call's rounds show early returns beyond the flush's, where
// they show that, else anywhere.
bool earlyAtRandom(const WaitEvidence &evidence, Call call);

// The rate that no early round of n rounds rules out at 95 % confidence: the
// one whose chance of showing none in n rounds is 5 % (about 3/n).
double upperBoundOfNone(int n);
// The most of a condition's rate that its rounds allow: the share that was
// early, or the bound at 95 % where none was; 1 where no round showed either.
double rateBound(const Rate &rate);
// The median of VALUES, the mean of the middle two of an even count; 0 of
// none.
double median(std::vector<double> values);
// The bound that lets an app rely on the wait: a full run's, no early round
// of kRateRounds.
double relyBound();

// What the rounds alone say of the wait, for an app (the check tool's
// result): covered; it returns early (the agreeing witnesses show it); an
// app's fence reads stale; the witnesses disagree, or the judge has no
// reference (cannot tell); or no early round, but too few to rely on.
enum class Result { Covered, ReturnsEarly, StaleStatus, CannotTell, TooFewRounds };
const char *resultName(Result result);
struct Outcome {
    Result result;
    std::string reason;
};
Outcome outcomeOf(const WaitEvidence &evidence);

// A call that takes less than this share of the work did not wait for it:
// the midpoint between one that waits for all of it (1) and none (0).
constexpr double kWaitedShare = 0.5;
// The timing judge: a call whose read-back takes longer than glFinish's by
// more than this share of the whole work returned early (a fence that
// signals while the last draw still runs leaves more), where glFinish's own
// read-backs do not stall longer (docs/drivers.md).
constexpr double kLeftShare = 0.025;
// A counter that says a round left a share of the work, beside a read-back
// that took less than this part of that share's time (less what the work may
// have done between the counter's read and the read-back), disagrees with
// the clock: the remaining work cannot be done ten times faster than the
// work (on 2 cores that two runs share, a round's work ran 4 times faster
// than the median's).
constexpr double kClockPart = 0.1;
// glFinish waits, for the timing judge's reference, where its rounds alone
// took kWaitedShare of the work at least and left no more than this share
// of it beyond a bare read-back (medians): a loaded machine's round trips to
// a GPU in another process stretch the one and the other.
constexpr double kReferenceLeftShare = 0.25;

// The share of the whole work that call itself takes (its median time over
// the median whole work of interleaved rounds): about 0 for a call that
// waits for nothing, about 1 for one that waits for the work. A stall
// stretches a call, never shortens one, so a loaded machine cannot make a
// wait pass for none.
double callShareOf(GlContext &gl, const std::function<void()> &call, std::string *figures);

// The running driver's Mesa version ("25.0.7"), from the current context's
// GL_VERSION; empty where it names none.
std::string mesaVersion();

// What the rows that hold for a stack expect (rowsFor): their ids, Mesa
// series and faults; where none holds, why not (outside: the proof is then
// required), with the rows set aside named; and any name among their
// faults that is no fault of this proof's.
struct ExpectedFaults {
    std::string rows, series, outside;
    std::vector<Fault> faults;
    std::string unknown;
    bool has(Fault fault) const;
};
ExpectedFaults expectedFaults(const KnownRows &found);
// The rows for the driver stack of the evidence (its renderer and Mesa), on
// this ABI.
KnownRows knownRowsFor(const WaitEvidence &evidence);

// The verdict, named first ("verdict: NAME: ...", not-covered with the
// faults seen: "verdict: not-covered (FAULT, ...): ..."), which the tests'
// regular expressions match, never the prose after it: covered,
// expected-fault, not-covered, cannot-tell, unexpected-pass, other-rate,
// unusable; with the row flipped, flipped-row-fails (as it must) or
// flipped-row-passes.
struct Verdict {
    bool passed;
    std::string message;
    // The message without the figures: one short sentence.
    std::string summary(const WaitEvidence &evidence) const;
};
// The evidence judged against the driver's row: in a condition where the
// row expects nothing, no round may return early; where it expects an
// early return after a flush, more than half of them must; where it expects
// one at random, up to half may. Witnesses that disagree, or a timing judge
// without a reference, cannot tell. With flip, the row is turned the other
// way, and the verdict passes only if the proof fails as it then must. The
// rows are the running driver stack's (knownRowsFor).
Verdict judgeWait(const WaitEvidence &evidence, bool flip = false);
// The same against a ROW given: one the table does not hold (a fault no
// driver on record shows).
Verdict judgeAgainst(const WaitEvidence &evidence, const ExpectedFaults &row);

}  // namespace proof

#endif
