// The proof's judge over evidence made by hand, against the rows on record:
// each verdict it can give, at the edges the real drivers never reach on
// demand (one early round, a flushed condition early in less than half of
// its rounds, work too short to measure). No GL runs here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wait_proof.h"

namespace {

using proof::Before;
using proof::Call;

constexpr const char *kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
constexpr const char *kZink = "zink (llvmpipe (LLVM 15.0.6, 256 bits))";
constexpr const char *kSoftpipe = "softpipe";

// Early rounds of each condition, in kBefores' order (alone, after a flush,
// after a fence made after the work, after one made before it).
struct Early {
    int wait[4], finish[4];
};
constexpr Early kNone{{0, 0, 0, 0}, {0, 0, 0, 0}};
// zink's row: every flushed round early, for both calls.
constexpr Early kZinkFlushed{{0, 60, 60, 0}, {0, 60, 60, 0}};

struct Case {
    const char *name;
    const char *renderer;
    Early early;
    int rounds;     // of each condition; 0 for one condition with none
    int stale;      // of 60 markers
    double workMs;  // against an aim of 12 ms
    bool signalledAtCreation;
    const char *wrongPixels;
    bool flip;
    const char *verdict;  // the message's start
    const char *names;    // and a text it must hold, or ""
    const char *mesa = "22.3.6";
    int longEarly = 0;             // of 3 rounds of long work
    const char *dispute = "";      // where the witnesses disagree
    bool timingUnfounded = false;  // timing judged, and glFinish does not wait
    const char *status = "";       // where an app's fence's status disagrees
};

const Case kCases[] = {
    {"covered", kLlvmpipe, kNone, 60, 0, 20, false, "", false, "verdict: covered:", ""},
    {"one early round",
     kLlvmpipe,
     {{1, 0, 0, 0}, {0, 0, 0, 0}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: not-covered (early-return-at-random):",
     "the wait alone early in 1 of 60"},
    {"one stale marker", kLlvmpipe, kNone, 60, 1, 20, false, "", false,
     "verdict: not-covered:", "(stale-status)"},
    {"work too short", kLlvmpipe, kNone, 60, 0, 2, false, "", false,
     "verdict: unusable: the most work the proof queues was too short", ""},
    {"a condition with no round", kLlvmpipe, kNone, 0, 0, 20, false, "", false,
     "verdict: unusable: ", "showed nothing in any round"},
    {"wrong pixels", kLlvmpipe, kNone, 60, 0, 20, false, "round 3: (0, 0)", false,
     "verdict: unusable: the work drew wrong pixels", ""},
    {"signalled at creation, no row", kLlvmpipe, kNone, 60, 0, 20, true, "", false,
     "verdict: not-covered (signalled-at-creation)", ""},
    {"signalled at creation, its row", kSoftpipe, kNone, 60, 0, 20, true, "", false,
     "verdict: expected-fault:", "row softpipe-22.3-creation of"},
    {"the row's faults", kZink, kZinkFlushed, 60, 0, 20, false, "", false,
     "verdict: expected-fault:", "rows zink-22.3-flush, zink-22.3-random of"},
    {"flushed early in a third",
     kZink,
     {{0, 20, 60, 0}, {0, 60, 60, 0}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: unexpected-pass:",
     "the wait after a glFlush early in 20 of 60"},
    {"unflushed early in most",
     kZink,
     {{40, 60, 60, 0}, {0, 60, 60, 0}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: other-rate:",
     "the wait alone early in 40 of 60"},
    {"unflushed early now and then",
     kZink,
     {{3, 60, 60, 7}, {0, 60, 60, 1}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: expected-fault:",
     ""},
    {"no row, flipped", kLlvmpipe, kNone, 60, 0, 20, false, "", true,
     "verdict: flipped-row-fails:", ""},
    {"a row, flipped", kZink, kZinkFlushed, 60, 0, 20, false, "", true,
     "verdict: flipped-row-fails:", ""},
    {"early, flipped", kLlvmpipe, kZinkFlushed, 60, 0, 20, false, "", true,
     "verdict: flipped-row-passes:", ""},
    {"the row's faults on another Mesa series", kZink, kZinkFlushed, 60, 0, 20, false, "", false,
     "verdict: not-covered (early-return-after-flush):",
     "hold for the Mesa series 22.3, and this is Mesa 22.1.0", "22.1.0"},
    // Most rounds early with nothing flushed: not "at random".
    {"always early",
     kLlvmpipe,
     {{60, 60, 60, 60}, {0, 0, 0, 0}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: not-covered (early-return-always):",
     "the wait alone early in 60 of 60"},
    {"half early is at random",
     kLlvmpipe,
     {{30, 0, 0, 0}, {0, 0, 0, 0}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: not-covered (early-return-at-random):",
     ""},
    {"early on long work alone", kLlvmpipe, kNone, 60, 0, 20, false, "", false,
     "verdict: not-covered (early-return-on-long-work):", "the wait on long work", "22.3.6", 3},
    {"early once on long work", kLlvmpipe, kNone, 60, 0, 20, false, "", false,
     "verdict: not-covered (early-return-at-random):", "the wait on long work", "22.3.6", 1},
    {"at random allows long work early", kZink, kZinkFlushed, 60, 0, 20, false, "", false,
     "verdict: expected-fault:", "", "22.3.6", 3},
    // glFinish's own rounds, and no blame of the wait.
    {"glFinish alone early",
     kLlvmpipe,
     {{0, 0, 0, 0}, {60, 60, 60, 60}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: not-covered: glFinish did not cover the work, though the wait did:",
     ""},
    {"witnesses disagree", kLlvmpipe, kNone, 60, 0, 20, false, "", false,
     "verdict: cannot-tell: the witnesses disagree: the counter said", "", "22.3.6", 0,
     "the counter said the call left work undone"},
    {"early rounds outrank a dispute",
     kLlvmpipe,
     {{5, 0, 0, 0}, {0, 0, 0, 0}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: not-covered (early-return-at-random):",
     "",
     "22.3.6",
     0,
     "an app's fence made after the work read signalled"},
    {"a dispute outranks the row's faults", kZink, kZinkFlushed, 60, 0, 20, false, "", false,
     "verdict: cannot-tell:", "", "22.3.6", 0, "the counter said"},
    {"timing without a reference",
     kLlvmpipe,
     {{60, 60, 60, 60}, {0, 0, 0, 0}},
     60,
     0,
     20,
     false,
     "",
     false,
     "verdict: cannot-tell: timing cannot judge: glFinish alone",
     "",
     "22.3.6",
     0,
     "",
     true},
    // An app's fence's status that lies matters where those fences are
    // witnesses: not where the row expects an early return after them.
    {"a status that lies", kLlvmpipe, kNone, 60, 0, 20, false, "", false,
     "verdict: cannot-tell: the witnesses disagree: an app's fence", "", "22.3.6", 0, "", false,
     "an app's fence made after the work read signalled"},
    {"a status that lies where fences are no witness", kZink, kZinkFlushed, 60, 0, 20, false, "",
     false, "verdict: expected-fault:", "", "22.3.6", 0, "", false,
     "an app's fence made after the work read signalled"},
};

proof::Rate rateOf(int early, int rounds) {
    proof::Rate rate;
    rate.early = early;
    rate.rounds = rounds;
    rate.callMs = 1;
    return rate;
}

proof::WaitEvidence evidenceOf(const Case &c) {
    proof::WaitEvidence e;
    e.renderer = c.renderer;
    e.mesa = c.mesa;
    e.judge = c.timingUnfounded ? proof::Judge::Timing : proof::Judge::Witness;
    e.finishWaits = !c.timingUnfounded;
    e.finishShown = "glFinish alone took 0.10 ms and left 19.90 ms of the 20.0 ms work";
    e.rounds = 60;
    e.draws = 256;
    e.aimMs = 12;
    e.workMs = c.workMs;
    e.signalledAtCreation = c.signalledAtCreation;
    e.wrongPixels = c.wrongPixels;
    e.markers = 60;
    e.staleMarkers = c.stale;
    e.longRate = rateOf(c.longEarly, 3);
    e.longMs = {250, 1000, 4000};
    if (*c.dispute != 0) {
        e.disputes.push_back(c.dispute);
    }
    e.statusDispute = c.status;
    for (int b = 0; b < 4; b++) {
        e.rates[static_cast<int>(Call::Wait)][b] = rateOf(c.early.wait[b], c.rounds);
        e.rates[static_cast<int>(Call::Finish)][b] = rateOf(c.early.finish[b], c.rounds);
    }
    if (c.rounds == 0) {
        // One condition empty, the others full.
        for (int b = 0; b < 4; b++) {
            e.rates[static_cast<int>(Call::Wait)][b].rounds = 60;
            e.rates[static_cast<int>(Call::Finish)][b].rounds = b == 3 ? 0 : 60;
        }
    }
    return e;
}

TEST(ProofJudge, EachVerdictFromItsEvidence) {
    for (const Case &c : kCases) {
        proof::Verdict verdict = proof::judgeWait(evidenceOf(c), c.flip);
        bool passes = std::string(c.verdict).find("verdict: covered") == 0 ||
                      std::string(c.verdict).find("verdict: expected-fault") == 0 ||
                      std::string(c.verdict).find("verdict: flipped-row-fails") == 0;
        EXPECT_EQ(verdict.message.rfind(c.verdict, 0), 0u) << c.name << ": " << verdict.message;
        EXPECT_NE(verdict.message.find(c.names), std::string::npos)
            << c.name << ": no \"" << c.names << "\" in " << verdict.message;
        EXPECT_EQ(verdict.passed, passes) << c.name << ": " << verdict.message;
    }
}

// A row that the table holds for no driver: a stale status expected. The
// app's fences that show it must, and a driver that no longer shows it
// asks for the row's removal.
TEST(ProofJudge, ARowOfAStaleStatus) {
    const proof::ExpectedFaults row{"decoy-stale", "22.3", "", {proof::Fault::StaleStatus}, ""};
    struct {
        int stale;
        const char *verdict;
    } const cases[] = {{3, "verdict: expected-fault:"}, {0, "verdict: unexpected-pass:"}};
    for (const auto &c : cases) {
        Case evidence{"", kLlvmpipe, kNone, 60, c.stale, 20, false, "", false, "", ""};
        proof::Verdict verdict = proof::judgeAgainst(evidenceOf(evidence), row);
        EXPECT_EQ(verdict.message.rfind(c.verdict, 0), 0u)
            << c.stale << " stale: " << verdict.message;
        EXPECT_EQ(verdict.passed, c.stale > 0) << verdict.message;
    }
}

// The most of a rate its rounds allow: the rate seen where some were early;
// where none were, the rate that shows no early round in that many with 5 %
// chance; no bound at all without a round. Relying needs the bound of 60.
TEST(ProofJudge, RateBounds) {
    struct {
        int early, rounds;
        double bound;
    } const cases[] = {{0, 0, 1},         {0, 1, 0.95},   {0, 8, 0.3123}, {0, 60, 0.0487},
                       {1, 60, 1.0 / 60}, {15, 60, 0.25}, {20, 20, 1},    {3, 7, 3.0 / 7}};
    for (const auto &c : cases) {
        proof::Rate rate;
        rate.early = c.early;
        rate.rounds = c.rounds;
        EXPECT_NEAR(proof::rateBound(rate), c.bound, 1e-4) << c.early << " of " << c.rounds;
    }
    EXPECT_NEAR(proof::relyBound(), 0.0487, 1e-4);
}

// The medians the judges compare: of an odd count, the middle; of an even
// one, between the middle two (a call's 0.1 and 9.9 ms are no 9.9 ms).
TEST(ProofJudge, Medians) {
    struct {
        std::vector<double> values;
        double median;
    } const cases[] = {{{}, 0}, {{4}, 4}, {{9.9, 0.1}, 5}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}};
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(proof::median(c.values), c.median) << c.values.size() << " values";
    }
}

// What the rounds alone say, as the check tool gives it: each result from
// its evidence, whatever else the rounds hold.
struct Outcome {
    const char *name;
    Case evidence;
    proof::Result result;
    const char *reason;  // a text the reason must hold
};

const Case kPlain{"", kLlvmpipe, kNone, 60, 0, 20, false, "", false, "", ""};

Case with(Case c, Early early, int rounds = 60) {
    c.early = early;
    c.rounds = rounds;
    return c;
}

const Outcome kOutcomes[] = {
    {"covered", kPlain, proof::Result::Covered, "on long work (0.25, 1 and 4 s)"},
    {"glFinish early, the wait not", with(kPlain, {{0, 0, 0, 0}, {60, 0, 0, 0}}),
     proof::Result::Covered, "glFinish did not, early alone 60 of 60"},
    {"early", with(kPlain, {{1, 0, 0, 0}, {0, 0, 0, 0}}), proof::Result::ReturnsEarly,
     "the wait returned before the work was done: alone 1 of 60"},
    {"too few", with(kPlain, kNone, 8), proof::Result::TooFewRounds,
     "showed something in 8 rounds, none early"},
    {"a condition with no round", with(kPlain, kNone, 0), proof::Result::Covered, ""},
    {"stale", Case{"", kLlvmpipe, kNone, 60, 2, 20, false, "", false, "", ""},
     proof::Result::StaleStatus, "read unsignalled after it in 2 of 60"},
    {"dispute", Case{"", kLlvmpipe, kNone, 60, 0, 20, false, "", false, "", "", "22.3.6", 0, "x"},
     proof::Result::CannotTell, "the witnesses disagree: x"},
    {"timing without a reference",
     Case{"", kLlvmpipe, kNone, 60, 0, 20, false, "", false, "", "", "22.3.6", 0, "", true},
     proof::Result::CannotTell, "glFinish alone took"},
    {"timing without a reference, early",
     Case{"",
          kLlvmpipe,
          {{60, 60, 60, 60}, {0, 0, 0, 0}},
          60,
          0,
          20,
          false,
          "",
          false,
          "",
          "",
          "22.3.6",
          0,
          "",
          true},
     proof::Result::CannotTell, "glFinish alone took"},
    {"long work early",
     Case{"", kLlvmpipe, kNone, 60, 0, 20, false, "", false, "", "", "22.3.6", 2},
     proof::Result::ReturnsEarly, "on long work (0.25, 1 and 4 s) 2 of 3"},
    {"a status that lies",
     Case{"", kLlvmpipe, kNone, 60, 0, 20, false, "", false, "", "", "22.3.6", 0, "", false, "y"},
     proof::Result::CannotTell, "the witnesses disagree: y"},
    {"a dispute beside early rounds",
     Case{"",
          kLlvmpipe,
          {{3, 0, 0, 0}, {0, 0, 0, 0}},
          60,
          0,
          20,
          false,
          "",
          false,
          "",
          "",
          "22.3.6",
          0,
          "x"},
     proof::Result::ReturnsEarly, "alone 3 of 60"},
};

TEST(ProofOutcome, EachResultFromItsEvidence) {
    for (const Outcome &o : kOutcomes) {
        proof::WaitEvidence e = evidenceOf(o.evidence);
        if (std::string(o.name) == "a condition with no round") {
            // glFinish's condition alone empty: the wait's result stands.
            e.rates[static_cast<int>(Call::Finish)][3].rounds = 0;
            for (int b = 0; b < 4; b++) {
                e.rates[static_cast<int>(Call::Wait)][b].rounds = 60;
            }
        }
        proof::Outcome outcome = proof::outcomeOf(e);
        EXPECT_STREQ(proof::resultName(outcome.result), proof::resultName(o.result))
            << o.name << ": " << outcome.reason;
        EXPECT_NE(outcome.reason.find(o.reason), std::string::npos)
            << o.name << ": no \"" << o.reason << "\" in " << outcome.reason;
    }
}

// A wait condition with no round is too few, whatever the others.
TEST(ProofOutcome, AWaitConditionWithNoRoundIsTooFew) {
    proof::WaitEvidence e = evidenceOf(kPlain);
    e.rates[static_cast<int>(Call::Wait)][2].rounds = 0;
    proof::Outcome outcome = proof::outcomeOf(e);
    EXPECT_EQ(outcome.result, proof::Result::TooFewRounds) << outcome.reason;
    EXPECT_NE(outcome.reason.find("showed something in no round"), std::string::npos)
        << outcome.reason;
}

// The rule that picks the rows holding for a driver stack, which the build
// asks too, over rows of its own: DRIVER@ABI's in place of DRIVER's where one
// holds, the Mesa series and the renderer's pattern, cannot-run apart, and
// why the nearest rows are set aside.
const std::vector<proof::KnownRow> kTable = {
    {"z-22.3-flush", "z", "early-return-after-flush", "22.3", "z*llvmpipe*"},
    {"z-22.3-random", "z", "early-return-at-random", "22.3", "z*llvmpipe*"},
    {"z-22.3-arm", "z@armv7a", "early-return-at-random", "22.3", "z*"},
    {"z-25.0-crash", "z@armv7a", "cannot-run", "25.0", "z*"},
    {"s-25.0", "s", "signalled-at-creation", "25.0", "s"},
};

struct RuleCase {
    const char *name, *driver, *abi, *mesa, *renderer;
    bool cannotRun;
    const char *holding;  // the ids that hold, else ""
    const char *aside;    // the ids set aside, else ""
    const char *why;      // a text the why must hold
};

const RuleCase kRuleCases[] = {
    {"its series and stack", "z", "x86_64", "22.3.6", kZink, false, "z-22.3-flush, z-22.3-random",
     "", ""},
    {"a point release", "z", "x86_64", "22.3.9", kZink, false, "z-22.3-flush, z-22.3-random", "",
     ""},
    {"any renderer, for the build", "z", "x86_64", "22.3.6", "", false,
     "z-22.3-flush, z-22.3-random", "", ""},
    {"the ABI's rows in place of the driver's", "z", "armv7a", "22.3.6", kZink, false, "z-22.3-arm",
     "", ""},
    {"another series", "z", "x86_64", "25.0.7", kZink, false, "", "z-22.3-flush, z-22.3-random",
     "rows z-22.3-flush, z-22.3-random of cmake/driver-faults.txt hold for the Mesa series "
     "22.3, and this is Mesa 25.0.7: the proof is required"},
    {"another device under the layer", "z", "x86_64", "22.3.6", "z (SwiftShader Device (Subzero))",
     false, "", "z-22.3-flush, z-22.3-random",
     "hold for the renderer z*llvmpipe*, and this is \"z (SwiftShader"},
    {"no Mesa", "s", "x86_64", "", "s", false, "", "s-25.0",
     "row s-25.0 of cmake/driver-faults.txt holds for the Mesa series 25.0, and this is no Mesa"},
    {"cannot-run on its ABI and series", "z", "armv7a", "25.0.7", "", true, "z-25.0-crash", "", ""},
    {"cannot-run on another series", "z", "armv7a", "22.3.6", "", true, "", "z-25.0-crash",
     "series 25.0"},
    {"cannot-run on another ABI", "z", "aarch64", "25.0.7", "", true, "", "", ""},
    {"the proof never meets a cannot-run row", "z", "armv7a", "25.0.7", kZink, false, "",
     "z-22.3-arm", "series 22.3"},
    {"no rows", "llvmpipe", "x86_64", "22.3.6", kLlvmpipe, false, "", "", ""},
};

TEST(KnownRows, TheRuleOverRowsOfItsOwn) {
    for (const RuleCase &c : kRuleCases) {
        proof::KnownRows found =
            proof::rowsFor(kTable, c.driver, c.abi, c.mesa, c.renderer, c.cannotRun);
        EXPECT_EQ(found.rows.empty() ? "" : found.ids(), c.holding) << c.name;
        EXPECT_EQ(found.rows.empty() ? found.ids() : "", c.aside) << c.name;
        EXPECT_NE(found.why.find(c.why), std::string::npos)
            << c.name << ": no \"" << c.why << "\" in " << found.why;
        EXPECT_EQ(found.why.empty(), *c.why == 0) << c.name << ": " << found.why;
    }
}

// Every row of the table a fault the proof knows, or cannot-run, and a
// series of its own.
TEST(KnownRows, EveryRowOfTheTableIsUsable) {
    for (const proof::KnownRow &row : proof::allRows()) {
        EXPECT_TRUE(proof::faultNamed(row.fault) != proof::Fault::None ||
                    std::string(row.fault) == proof::kCannotRun)
            << row.id << ": " << row.fault;
        EXPECT_TRUE(proof::sameSeries(row.mesa, std::string(row.mesa) + ".0")) << row.id;
    }
}

}  // namespace
