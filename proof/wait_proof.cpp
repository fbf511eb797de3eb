/*
 * Judges from counted rounds whether a driver's wait outlasts the GPU work before it, and puts the
 * verdict into words. outcomeOf reads the evidence by itself, while judgeWait looks up the
 * driver's known rows, turns them into ExpectedFaults and has judgeAgainst hold the evidence to
 * them. Both judge by a chain of checks in which the first that applies decides, so moving a check
 * changes verdicts. Apart from mesaVersion, which asks the current GL context, the functions work
 * on the evidence and rows they are given and keep no state between calls.
 */
#include "wait_proof.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "text.h"

namespace proof {

namespace {

// The enum's value is the index into kConditions, so the table must stay in the order of Before.
const Condition &conditionOf(Before before) { return kConditions[static_cast<int>(before)]; }

}  // namespace

// Takes milliseconds and writes seconds to two significant digits: 500, 1000 and 2500 become "0.5,
// 1 and 2.5 s". The test for the first entry comes before the one for the last, so a single length
// gets no "and".
std::string lengthsOf(const std::vector<double> &ms) {
    std::string text;
    for (size_t at = 0; at < ms.size(); at++) {
        text += (at == 0               ? ""
                 : at + 1 == ms.size() ? " and "
                                       : ", ") +
                format("%.2g", ms[at] / 1000);
    }
    return text + " s";
}

std::string conditionName(Call call, Before before) {
    return std::string(callName(call)) + " " + beforeName(before);
}

const char *beforeName(Before before) { return conditionOf(before).name; }
const char *beforeKey(Before before) { return conditionOf(before).key; }
const char *callName(Call call) { return call == Call::Wait ? "the wait" : "glFinish"; }
const char *callKey(Call call) { return call == Call::Wait ? "wait" : "glFinish"; }
const char *judgeName(Judge judge) { return judge == Judge::Witness ? "witness" : "timing"; }

// The switch has no default, so a compiler that checks switches over enums can point out a result
// added without a name. "?" is left for a value outside the enum.
const char *resultName(Result result) {
    switch (result) {
    case Result::Covered:
        return "covered";
    case Result::ReturnsEarly:
        return "returns-early";
    case Result::StaleStatus:
        return "stale-status";
    case Result::CannotTell:
        return "cannot-tell";
    case Result::TooFewRounds:
        return "too-few-rounds";
    }
    return "?";
}

// The verdict messages carry this text, and Verdict::summary finds it again by comparing strings,
// so the same evidence must give the same text on each call. Fences signalled at creation end it
// early, as there are then no rounds to tell of.
std::string WaitEvidence::figures() const {
    if (signalledAtCreation) {
        return format(
                   "fences read signalled as soon as they are made, after draw calls that "
                   "took %.1f s",
                   creationMs / 1000) +
               (creationCounted ? ", the counter showing the work done" : "") +
               ": the work was done inside the draw calls";
    }
    std::string text = format(
        "seed %u; work %.1f ms (%d draws), %d interleaved rounds of "
        "each; ",
        seed, workMs, draws, rounds);
    text += judge == Judge::Witness
                ? std::string(
                      "judged by the witness (a counter of the work's fragments, read "
                      "right after the call, held against the clock)")
                : "judged by timing (" + timingWhy +
                      format(
                          "): early where the read-back left more than %.2f ms (glFinish "
                          "alone's %.2f ms and %.1f %% of the work, and twice the longest "
                          "stall, %.2f ms)",
                          limitMs, finishLeftMs, 100 * kLeftShare, stallMs);
    for (Call call : kCalls) {
        text += call == Call::Wait ? "; early rounds of the wait: " : "; of glFinish: ";
        for (Before before : kBefores) {
            const Rate &r = rate(call, before);
            text += std::string(before == Before::Nothing ? "" : ", ") + beforeName(before) + " " +
                    std::to_string(r.early) + " of " + std::to_string(r.rounds);
        }
    }
    text += "; on long work (" + lengthsOf(longMs) + ") " + std::to_string(longRate.early) +
            " of " + std::to_string(longRate.rounds);
    // The percentage below is worked out from the rounds run of each condition, not from a Rate's
    // own rounds, which count those that showed something. With 60 rounds it reads 4.9 %; tooFew
    // does the stricter sum for each condition.
    const Rate &alone = rate(Call::Wait, Before::Nothing);
    text += format(
                " (of the rounds whose work was not done before the call)"
                "; 0 early of %d puts a rate below %.1f %% at 95 %%",
                rounds, 100 * upperBoundOfNone(rounds)) +
            format(
                "; the wait alone took %.1f ms and left %.1f ms, glFinish alone left %.1f ms "
                "(medians)",
                alone.callMs, alone.leftMs, rate(Call::Finish, Before::Nothing).leftMs) +
            "; app's fences made after the work and unsignalled after a wait that covered it: " +
            std::to_string(staleMarkers) + " of " + std::to_string(markers);
    return text + (finishWaits ? "" : "; " + finishShown);
}

// If the true early rate is p, n rounds without an early one have the chance (1 - p)^n. Setting
// that to 0.05 and solving for p gives the highest rate still believable at 95 %: about 4.9 % for
// 60 rounds, but 63 % for 3.
double upperBoundOfNone(int n) { return 1 - std::pow(0.05, 1.0 / n); }

// How high the early rate may be, as a share from 0 to 1. No rounds give 1, the worst, so a
// condition that showed nothing ranks as the least sure. Once a round was early the share seen is
// returned as it is, 3 of 60 giving 0.05, with no margin added.
double rateBound(const Rate &rate) {
    if (rate.rounds == 0) {
        return 1;
    }
    return rate.early == 0 ? upperBoundOfNone(rate.rounds)
                           : static_cast<double>(rate.early) / rate.rounds;
}

// The highest bound that is still relied on: kRateRounds rounds without an early one just reach
// it, and fewer stay above it.
double relyBound() { return upperBoundOfNone(kRateRounds); }

// Cuts the message where the figures begin, which also drops whatever follows them, then strips
// the colon, space or bracket that led up to them. The evidence must be the one the verdict was
// made from: with other figures nothing is found, and the message stays whole but for such
// trailing characters.
std::string Verdict::summary(const WaitEvidence &evidence) const {
    std::string figures = evidence.figures();
    size_t at = message.find(figures);
    std::string text = at == std::string::npos ? message : message.substr(0, at);
    while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '(')) {
        text.pop_back();
    }
    return text;
}

// A fence made after the work counts as a flush here. Both conditions are therefore expected early
// under EarlyReturnAfterFlush, and both must be early for flushedAboveUnflushed to hold.
bool flushed(Before before) { return before == Before::Flush || before == Before::FenceAfterWork; }

// Strictly more than half, in whole numbers: 31 of 60 is, 30 of 60 is not, and neither is 0 of 0.
bool mostlyEarly(const Rate &rate) { return 2 * rate.early > rate.rounds; }

namespace {

// No rounds count as a share of 0. In flushedAboveUnflushed an empty flushed condition thus rules
// the pattern out, while an empty unflushed one does not stand in its way.
double earlyShare(const Rate &rate) {
    return rate.rounds > 0 ? static_cast<double>(rate.early) / rate.rounds : 0;
}

// An unflushed condition early in most of its rounds: the wait does not
// wait, flush or none.
bool unflushedMostlyEarly(const WaitEvidence &evidence, Call call) {
    for (Before before : kBefores) {
        if (!flushed(before) && mostlyEarly(evidence.rate(call, before))) {
            return true;
        }
    }
    return false;
}

}  // namespace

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

// Early rounds that no steadier pattern explains. Where the flushed conditions stand out, their
// rounds belong to that pattern and only unflushed ones count: 60 and 58 of 60 after flushes with
// 3 of 60 alone is both early after a flush and at random. Without that pattern one early round in
// any condition is enough. Long work counts only up to half its rounds, since beyond that it is a
// fault of its own.
bool earlyAtRandom(const WaitEvidence &evidence, Call call) {
    if (unflushedMostlyEarly(evidence, call)) {
        return false;
    }
    bool afterFlush = flushedAboveUnflushed(evidence, call);
    for (Before before : kBefores) {
        if (evidence.rate(call, before).early > 0 && !(afterFlush && flushed(before))) {
            return true;
        }
    }
    // The long work is the wait's alone.
    return call == Call::Wait && evidence.longRate.early > 0 && !mostlyEarly(evidence.longRate);
}

// Names the faults from the evidence alone, whatever the rows say. Returning early always takes
// the place of the after-flush, long-work and random faults, which it would cover anyway;
// otherwise those three can stand together. A stale status is added beside any of them.
std::vector<Fault> faultsSeen(const WaitEvidence &evidence) {
    if (evidence.signalledAtCreation) {
        return {Fault::SignalledAtCreation};
    }
    std::vector<Fault> seen;
    bool always = unflushedMostlyEarly(evidence, Call::Wait);
    if (always) {
        seen.push_back(Fault::EarlyReturnAlways);
    } else if (flushedAboveUnflushed(evidence, Call::Wait)) {
        seen.push_back(Fault::EarlyReturnAfterFlush);
    }
    if (!always && mostlyEarly(evidence.longRate)) {
        seen.push_back(Fault::EarlyReturnOnLongWork);
    }
    if (earlyAtRandom(evidence, Call::Wait)) {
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

namespace {

// A call's conditions that returned early, in words: "alone 3 of 60, after
// a glFlush 60 of 60", and, of the wait, "on long work 2 of 3".
std::string earlyRounds(const WaitEvidence &evidence, Call call) {
    std::vector<std::string> early;
    for (Before before : kBefores) {
        const Rate &rate = evidence.rate(call, before);
        if (rate.early > 0) {
            early.push_back(std::string(beforeName(before)) + " " + std::to_string(rate.early) +
                            " of " + std::to_string(rate.rounds));
        }
    }
    if (call == Call::Wait && evidence.longRate.early > 0) {
        early.push_back("on long work (" + lengthsOf(evidence.longMs) + ") " +
                        std::to_string(evidence.longRate.early) + " of " +
                        std::to_string(evidence.longRate.rounds));
    }
    return joined(early, ", ");
}

// Where the wait's rounds are too few to rely on: the condition least sure,
// in words; empty where every one is sure enough.
std::string tooFew(const WaitEvidence &evidence) {
    // Starts at the condition with nothing before the wait and moves only to a strictly higher
    // bound, so equal bounds keep the earlier condition. outcomeOf calls this once no wait round
    // was early, so the bounds compared are those of clean rounds or of no rounds.
    Before worst = Before::Nothing;
    for (Before before : kBefores) {
        if (rateBound(evidence.rate(Call::Wait, before)) >
            rateBound(evidence.rate(Call::Wait, worst))) {
            worst = before;
        }
    }
    const Rate &rate = evidence.rate(Call::Wait, worst);
    if (rate.rounds == 0) {
        return conditionName(Call::Wait, worst) + " showed something in no round";
    }
    // The small margin keeps floating-point rounding from turning away a condition with exactly
    // kRateRounds clean rounds.
    if (rateBound(rate) > relyBound() + 1e-9) {
        return conditionName(Call::Wait, worst) + " showed something in " +
               std::to_string(rate.rounds) +
               format(
                   " rounds, none early, which puts its rate below %.1f %% at 95 %%, and "
                   "relying needs below %.1f %% (0 early of %d)",
                   100 * rateBound(rate), 100 * relyBound(), kRateRounds);
    }
    // One round of long work is enough here, since no rate is claimed for it.
    if (evidence.longRate.rounds == 0) {
        return "no round of long work showed whether the wait outlasts a time limit";
    }
    return "";
}

}  // namespace

// Judges the wait without any row. Early rounds are looked at before disputes, so a disagreement
// elsewhere cannot hide them, and the stale status only after them, since its message says that
// the wait covered the work. Too few rounds and no usable fence come last, because they only hold
// back a good result.
Outcome outcomeOf(const WaitEvidence &evidence) {
    if (evidence.signalledAtCreation) {
        return {Result::Covered, evidence.figures() + ": nothing is left for the wait"};
    }
    // Must come before the early rounds: where timing has no sound reference, its counts say
    // nothing either way.
    if (evidence.timingUnfounded()) {
        return {Result::CannotTell, "timing judged (" + evidence.timingWhy +
                                        "), and cannot here: " + evidence.finishShown};
    }
    std::string early = earlyRounds(evidence, Call::Wait);
    if (!early.empty()) {
        return {Result::ReturnsEarly, "the wait returned before the work was done: " + early};
    }
    std::vector<std::string> disputes = evidence.disputes;
    if (!evidence.statusDispute.empty()) {
        disputes.push_back(evidence.statusDispute);
    }
    if (!disputes.empty()) {
        return {Result::CannotTell, "the witnesses disagree: " + joined(disputes, "; ")};
    }
    if (evidence.staleMarkers > 0) {
        return {Result::StaleStatus,
                format("the wait covered the work, but an app's fence made after the work read "
                       "unsignalled after it in %d of %d rounds",
                       evidence.staleMarkers, evidence.markers)};
    }
    std::string few = tooFew(evidence);
    if (!few.empty()) {
        return {Result::TooFewRounds, "no early round, but too few to rely on: " + few};
    }
    if (evidence.markers == 0) {
        return {Result::CannotTell,
                "no app's fence made after the work read unsignalled before a wait that covered "
                "it, so none could show whether its status goes stale"};
    }
    // Early rounds of glFinish are reported but do not change the result, which is about the wait.
    std::string finish = earlyRounds(evidence, Call::Finish);
    return {Result::Covered,
            "the wait covered the work in every round of each of its conditions, and on long "
            "work (" +
                lengthsOf(evidence.longMs) + ")" +
                (finish.empty() ? "" : "; glFinish did not, early " + finish)};
}

// Takes what follows "Mesa " up to the first space, hyphen or bracket, so "Mesa X.Y.Z-devel" gives
// "X.Y.Z". A null string, as without a current context, and a driver that is not Mesa both give an
// empty version.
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

// With no rows at all the result is empty, which judgeAgainst takes as a driver expected to have
// no fault. Where rows were only set aside, they are named and the reason kept in outside, but no
// fault is expected either. Fault names that faultNamed does not know are collected, not dropped,
// so that beforeTheRounds can refuse the row.
ExpectedFaults expectedFaults(const KnownRows &found) {
    ExpectedFaults expected;
    if (found.rows.empty() && found.aside.empty()) {
        return expected;
    }
    expected.rows = found.named();
    expected.series = found.series();
    if (found.rows.empty()) {
        expected.outside = found.why;
        return expected;
    }
    for (const KnownRow *row : found.rows) {
        Fault fault = faultNamed(row->fault);
        if (fault == Fault::None) {
            expected.unknown += (expected.unknown.empty() ? "" : ", ") + std::string(row->fault);
        } else if (!expected.has(fault)) {
            expected.faults.push_back(fault);
        }
    }
    return expected;
}

// The last argument asks for the rows of the proof, not the cannot-run rows.
KnownRows knownRowsFor(const WaitEvidence &evidence) {
    return rowsFor(driverOf(evidence.renderer), LUMARIX_ABI_NAME, evidence.mesa, evidence.renderer,
                   false);
}

// Without flip this is the plain judgement against the driver's rows. An unknown fault name skips
// the flip as well, since judgeAgainst then calls the row unusable whatever the evidence shows.
Verdict judgeWait(const WaitEvidence &evidence, bool flip) {
    ExpectedFaults row = expectedFaults(knownRowsFor(evidence));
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
        // A random fault is kept in the made-up row. Without it, 2 early rounds of 60 with no
        // flush would count as not covered, which judgeAgainst reports before an unexpected pass,
        // and the prefix looked for below would not match.
        std::vector<Fault> faults{Fault::EarlyReturnAfterFlush};
        if (row.has(Fault::EarlyReturnAtRandom)) {
            faults.push_back(Fault::EarlyReturnAtRandom);
        }
        row = ExpectedFaults{row.rows.empty() ? "row flipped" : row.rows, evidence.mesa, "", faults,
                             ""};
        mustFail = "verdict: unexpected-pass:";
    } else {
        mustFail = std::string("verdict: not-covered (") + faultName(mustShow);
        row = ExpectedFaults{};
    }
    Verdict verdict = judgeAgainst(evidence, row);
    // rfind from position 0 tests only the start of the message. Failing is not enough: a proof
    // that fails for another reason, such as unusable work, does not count as having caught the
    // flipped row.
    bool failedSo = !verdict.passed && verdict.message.rfind(mustFail, 0) == 0;
    return {failedSo,
            std::string(failedSo ? "verdict: flipped-row-fails" : "verdict: flipped-row-passes") +
                ": the proof with the row flipped must begin \"" + mustFail + "\", and gave \"" +
                verdict.message + "\""};
}

namespace {

// What the row expects of a condition, of the wait and glFinish alike.
enum class Expect { Never, Always, Sometimes };

// The steadier faults are tested first, so a row with both the after-flush and the random fault
// expects the flushed conditions always early and the others sometimes.
Expect expectation(const ExpectedFaults &row, Before before) {
    if (row.has(Fault::EarlyReturnAlways) ||
        (flushed(before) && row.has(Fault::EarlyReturnAfterFlush))) {
        return Expect::Always;
    }
    // At random: in any condition that the row does not expect always.
    if (row.has(Fault::EarlyReturnAtRandom)) {
        return Expect::Sometimes;
    }
    return Expect::Never;
}

// The wait alone on long work: its few rounds bound no rate, so at random
// they may show anything.
Expect longExpectation(const ExpectedFaults &row) {
    return row.has(Fault::EarlyReturnOnLongWork) ? Expect::Always
                                                 : expectation(row, Before::Nothing);
}

std::string rowTextOf(const ExpectedFaults &row) {
    std::string text = row.rows + " of cmake/driver-faults.txt (";
    for (size_t i = 0; i < row.faults.size(); i++) {
        text += (i ? ", " : "") + std::string(faultName(row.faults[i]));
    }
    return text + "; Mesa " + row.series + ")";
}

// What the rounds show, condition by condition, against the row: early
// where it expects none (the wait's, glFinish's), and where it expects
// most, or at most half.
struct AgainstRow {
    std::vector<std::string> waitEarly, finishEarly, unexpectedPass, otherRate;
};

// Sorts one condition by what the row expects. Never is broken by a single early round, Always by
// anything up to half, so 30 of 60 is an unexpected pass, and Sometimes only by more than half,
// and only where bounded says the rounds are enough to speak of a rate. No early round at all
// still satisfies Sometimes.
void hold(const std::string &condition, const Rate &rate, Expect expect, bool bounded,
          std::vector<std::string> &early, AgainstRow &against) {
    std::string seen = condition + " early in " + std::to_string(rate.early) + " of " +
                       std::to_string(rate.rounds);
    if (expect == Expect::Never && rate.early > 0) {
        early.push_back(seen);
    } else if (expect == Expect::Always && !mostlyEarly(rate)) {
        against.unexpectedPass.push_back(seen);
    } else if (expect == Expect::Sometimes && bounded && mostlyEarly(rate)) {
        against.otherRate.push_back(seen);
    }
}

AgainstRow holdToRow(const WaitEvidence &evidence, const ExpectedFaults &row) {
    AgainstRow against;
    for (Call call : kCalls) {
        for (Before before : kBefores) {
            hold(conditionName(call, before), evidence.rate(call, before), expectation(row, before),
                 true, call == Call::Wait ? against.waitEarly : against.finishEarly, against);
        }
    }
    // Not bounded: with a few rounds, 2 of 3 early is no evidence against a random fault.
    hold("the wait on long work (" + lengthsOf(evidence.longMs) + ")", evidence.longRate,
         longExpectation(row), false, against.waitEarly, against);
    return against;
}

// The verdicts that come before the rounds are held to the row: the row or
// the work unusable, a driver that renders inside the draw calls, a timing
// judge with no reference, a condition that showed nothing.
bool beforeTheRounds(const WaitEvidence &evidence, const ExpectedFaults &row,
                     const std::string &figures, Verdict *verdict) {
    // Returns true once it has written a verdict, which judgeAgainst must then return; on false
    // the verdict is untouched. Fences signalled at creation are compared with the row both ways:
    // a mismatch fails, and a match passes at once, as there are no rounds to hold. Work under a
    // quarter of the aim is too short, so an aim of 200 ms needs at least 50 ms.
    if (!row.unknown.empty()) {
        *verdict = {false, "verdict: unusable: the driver's row names no fault this proof knows: " +
                               row.unknown};
    } else if (!evidence.wrongPixels.empty()) {
        *verdict = {false,
                    "verdict: unusable: the work drew wrong pixels: " + evidence.wrongPixels};
    } else if (evidence.signalledAtCreation != row.has(Fault::SignalledAtCreation)) {
        *verdict = evidence.signalledAtCreation
                       ? Verdict{false,
                                 "verdict: not-covered (signalled-at-creation): the wait did not "
                                 "cover the work: " +
                                     figures}
                       : Verdict{false, "verdict: unexpected-pass: remove the " + rowTextOf(row) +
                                            " and require the proof: fences read unsignalled "
                                            "after the work"};
    } else if (evidence.signalledAtCreation) {
        *verdict = {true, "verdict: expected-fault: " + rowTextOf(row) + ": " + figures};
    } else if (evidence.workMs < evidence.aimMs / 4) {
        *verdict = {false,
                    "verdict: unusable: the most work the proof queues was too short to measure: " +
                        figures};
    } else if (evidence.timingUnfounded()) {
        *verdict = {false, "verdict: cannot-tell: timing cannot judge: " + evidence.finishShown +
                               ": " + figures};
    } else {
        for (Call call : kCalls) {
            for (Before before : kBefores) {
                const Rate &rate = evidence.rate(call, before);
                // A condition whose rounds were all disputed did show something, so it goes on to
                // the later checks and is not called unusable here.
                if (rate.rounds == 0 && rate.disputed == 0) {
                    *verdict = {false, "verdict: unusable: " + conditionName(call, before) +
                                           " showed nothing in any round, the work done before "
                                           "the call: " +
                                           figures};
                    return true;
                }
            }
        }
        return false;
    }
    return true;
}

// Called only when at least one of the three parts below applies, so the message has a reason to
// give. The names in brackets come from the wait's rounds and are left out when only glFinish or
// the stale status failed.
Verdict notCovered(const WaitEvidence &evidence, const AgainstRow &against, bool stale,
                   const std::string &figures) {
    std::vector<std::string> parts;
    if (!against.waitEarly.empty()) {
        parts.push_back("the wait did not cover the work: " + joined(against.waitEarly, "; "));
    }
    if (!against.finishEarly.empty()) {
        parts.push_back(std::string(against.waitEarly.empty()
                                        ? "glFinish did not cover the work, though the wait did: "
                                        : "nor did glFinish: ") +
                        joined(against.finishEarly, "; "));
    }
    if (stale) {
        parts.push_back(
            "an app's fence unsignalled after a wait that covered the work (stale-status)");
    }
    // Named as the wait's own rounds show them.
    std::vector<std::string> seen;
    for (Fault fault : faultsSeen(evidence)) {
        if (fault != Fault::StaleStatus && fault != Fault::SignalledAtCreation) {
            seen.push_back(faultName(fault));
        }
    }
    return {false, "verdict: not-covered" + (seen.empty() ? "" : " (" + joined(seen, ", ") + ")") +
                       ": " + joined(parts, "; ") + ": " + figures +
                       ". A driver fault is recorded, with this evidence, in "
                       "cmake/driver-faults.txt"};
}

}  // namespace

// Expects the row's faults to show and no others. Early rounds against the row come before
// disputes, since they decide whatever the witnesses disagree on elsewhere; disputes come before
// an unexpected pass, which would otherwise have a row removed on doubtful rounds.
Verdict judgeAgainst(const WaitEvidence &evidence, const ExpectedFaults &row) {
    std::string figures =
        evidence.figures() + (row.outside.empty() ? "" : " (" + row.outside + ")");
    Verdict verdict{false, ""};
    if (beforeTheRounds(evidence, row, figures, &verdict)) {
        return verdict;
    }
    AgainstRow against = holdToRow(evidence, row);
    // An app's fence is a witness only where the row expects the wait after
    // it to cover the work: a driver that returns early there may also call
    // the fence signalled with the work still running, or not once it is
    // done, and a stalled round can hide its early return from the clock.
    bool markersWitness = expectation(row, Before::FenceAfterWork) == Expect::Never;
    bool staleExpected = row.has(Fault::StaleStatus);
    bool stale = markersWitness && !staleExpected && evidence.staleMarkers > 0;
    if (!against.waitEarly.empty() || !against.finishEarly.empty() || stale) {
        return notCovered(evidence, against, stale, figures);
    }
    // The status's disagreement, where an app's fence is a witness.
    std::vector<std::string> disputes = evidence.disputes;
    if (markersWitness && !evidence.statusDispute.empty()) {
        disputes.push_back(evidence.statusDispute);
    }
    if (!disputes.empty()) {
        return {false, "verdict: cannot-tell: the witnesses disagree: " + joined(disputes, "; ") +
                           ": " + figures};
    }
    if (!against.unexpectedPass.empty() ||
        (markersWitness && staleExpected && evidence.staleMarkers == 0)) {
        return {false, "verdict: unexpected-pass: remove the " + rowTextOf(row) +
                           " and require the proof: " + joined(against.unexpectedPass, "; ") +
                           ": " + figures};
    }
    // Reached only when nothing is early where the row expects never. For a random fault 30 early
    // rounds of 60 pass and 31 fail, as that is no longer the fault recorded.
    if (!against.otherRate.empty()) {
        return {false, "verdict: other-rate: the " + rowTextOf(row) +
                           " expects early rounds at random, in at most half of them: " +
                           joined(against.otherRate, "; ") + ": " + figures};
    }
    // A pass also says that no status went stale, so at least one fence must have been able to
    // show it.
    if (markersWitness && !staleExpected && evidence.markers == 0) {
        return {false,
                "verdict: unusable: no app's fence read unsignalled before a wait that covered "
                "the work, so none could show a stale status: " +
                    figures};
    }
    // Rows outside their versions leave no faults either, so such a driver has to cover the work
    // like one without a row, and the figures carry the reason.
    if (row.faults.empty()) {
        return {true, "verdict: covered: the wait covered the work in every round: " + figures};
    }
    return {true, "verdict: expected-fault: " + rowTextOf(row) + ": " + figures};
}

}  // namespace proof
