// The proof's judge over evidence made by hand, against the rows on record:
// each verdict it can give, at the edges the real drivers never reach on
// demand (one early round, a flushed condition early in less than half of
// its rounds, work too short to measure). No GL runs here.
#include <gtest/gtest.h>

#include <string>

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
     "verdict: expected-fault:", "row softpipe"},
    {"the row's faults", kZink, kZinkFlushed, 60, 0, 20, false, "", false,
     "verdict: expected-fault:", "row zink"},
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
     "holds for the Mesa series of 22.3.6, and this is Mesa 22.1.0", "22.1.0"},
};

proof::WaitEvidence evidenceOf(const Case &c) {
    proof::WaitEvidence e;
    e.renderer = c.renderer;
    e.mesa = c.mesa;
    e.judge = proof::Judge::Witness;
    e.rounds = 60;
    e.draws = 256;
    e.aimMs = 12;
    e.workMs = c.workMs;
    e.signalledAtCreation = c.signalledAtCreation;
    e.wrongPixels = c.wrongPixels;
    e.markers = 60;
    e.staleMarkers = c.stale;
    for (int b = 0; b < 4; b++) {
        e.rates[static_cast<int>(Call::Wait)][b] = {c.early.wait[b], c.rounds, 1, 0, 0};
        e.rates[static_cast<int>(Call::Finish)][b] = {c.early.finish[b], c.rounds, 1, 0, 0};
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

}  // namespace
