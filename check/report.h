// The check tool's report: what the steps found, and its two renderings,
// text lines and the JSON object's fields, a section at a time, so that
// each is printed as soon as it is known. docs/check.md says what each
// line and field means.
#ifndef CHECK_REPORT_H
#define CHECK_REPORT_H

#include <string>
#include <vector>

#include "text.h"
#include "usage.h"
#include "wait_proof.h"

namespace check {

using proof::format;
using proof::joined;

constexpr int kSchema = 4;

// The JSON object's fields, in their order.
constexpr const char *kFields[] = {
    "schema", "tool",  "seed",        "egl",        "gl",
    "probe",  "proof", "faults_seen", "known_rows", "against_known_faults",
    "advice", "plot",  "teardown",    "result",     "exit",
    "reason"};

// The entry points the library or the proof calls, each checked before use:
// the library's three, and eglGetSyncAttribKHR, with which the proof reads a
// fence's status.
constexpr const char *kEntryPoints[] = {"eglCreateSyncKHR", "eglClientWaitSyncKHR",
                                        "eglDestroySyncKHR", "eglGetSyncAttribKHR"};

struct Report {
    std::string platform, surface;
    std::string vendor, version, apis;  // of EGL
    bool fenceSync = false;
    bool found[4] = {};  // of kEntryPoints
    std::string renderer, glVersion, mesa;
    std::vector<std::string> notUtf8;  // the driver's strings that were not UTF-8
    bool probe = false;
    int rounds = proof::kRateRounds;  // asked for
    unsigned seed = 0;
    proof::WaitEvidence evidence;
    std::vector<proof::Fault> seen;
    proof::KnownRows rows;
    proof::Verdict against{false, ""};
    std::string advice;
};

// A section rendered: its text lines, and its JSON field and value.
struct Rendered {
    std::vector<std::string> lines;
    const char *field = nullptr;
    std::string json;
};

Rendered renderTool();
Rendered renderSeed(const Report &report);
// EGL, opened or not (surface empty).
Rendered renderEgl(const Report &report, bool opened);
Rendered renderGl(const Report &report);
Rendered renderProbe(const Report &report);
Rendered renderProof(const Report &report);
Rendered renderFaultsSeen(const Report &report);
Rendered renderKnownRows(const Report &report);
Rendered renderAgainst(const Report &report);
Rendered renderAdvice(const std::string &advice);
// The picture's line: the file it went to, or why it could not be written.
Rendered renderPlot(const std::string &file, const std::string &error);
// The run's end: the teardown's word (empty where it ended as it should),
// then the result, its reason and the exit, which agree.
Rendered renderTeardown(const std::string &word);
std::vector<Rendered> renderEnd(const std::string &result, const std::string &reason, int exit);

// The text as JSON: valid UTF-8 whatever it holds, bytes that are not
// UTF-8 each replaced with U+FFFD.
std::string jsonString(const std::string &value);
// The text as XML character data or an attribute's value: markup escaped,
// and bytes that are not UTF-8 and the control characters XML 1.0 cannot
// hold at all each replaced with U+FFFD, so that the picture parses.
std::string xmlText(const std::string &value);
// Whether the text is valid UTF-8.
bool validUtf8(const std::string &value);

// The result and advice from the rounds alone (proof::outcomeOf), with the
// exit of docs/check.md's table.
struct Ending {
    std::string result, reason, advice;
    int exit;
};
Ending endingOf(const Report &report);

}  // namespace check

#endif
