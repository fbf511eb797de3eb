/*
 * Turns what the run found into text lines and JSON values, a section at a time, and works out how
 * the run ends. A render function reads what it is given and returns its lines beside a complete
 * JSON value, assembled as text, which is later written out unchanged under its field's name;
 * strings whose content is not fixed go through jsonString for that reason. The proof's section
 * builds on shared helpers for one condition's figures. endingOf turns the evidence's outcome into
 * result, advice and exit code, and needs the faults seen to be filled in before it.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>

namespace check {

using proof::Before;
using proof::Call;
using proof::Fault;

namespace {

const char *flag(bool value) { return value ? "true" : "false"; }

// The most of a condition's rate its rounds allow, in words: "rate below
// 4.9 % at 95 %", or "rate 10.0 %".
std::string boundOf(const proof::Rate &rate) {
    if (rate.rounds == 0) {
        return "no round showed either";
    }
    // One figure, worded by whether an early round was seen: without one it is an upper limit,
    // with one the rate itself.
    std::string share = percent(proof::rateBound(rate));
    return rate.early == 0 ? "rate below " + share + " at 95 %" : "rate " + share;
}

// The length of the next UTF-8 sequence at text[at], or 0 where it is not
// a valid one (overlong forms, surrogates and beyond U+10FFFF included).
size_t utf8Length(const std::string &text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    // The lead byte's high bits give the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
    // continuation byte (10xxxxxx) cannot start a sequence and gets 0.
    size_t length = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xe  ? 3
                    : (c >> 3) == 0x1e ? 4
                                       : 0;
    // Keeps the loop below from reading past the end where the text stops in the middle of a
    // sequence.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // The mask drops the length bits: 0x1f for 2 bytes, 0x0f for 3, 0x07 for 4. C3 A9 gives 0xc3 &
    // 0x1f = 3, then 3 << 6 | 0x29 = 0xe9.
    unsigned code = length == 1 ? c : c & (0x7f >> length);
    for (size_t i = 1; i < length; i++) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 0x2) {
            return 0;
        }
        code = code << 6 | (next & 0x3f);
    }
    // The smallest code that needs each length, indexed by length. C0 80 decodes to 0, below 0x80,
    // so it is refused as overlong.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return code < least[length] || surrogate || code > 0x10ffff ? 0 : length;
}

}  // namespace

bool validUtf8(const std::string &value) {
    for (size_t at = 0, length; at < value.size(); at += length) {
        if ((length = utf8Length(value, at)) == 0) {
            return false;
        }
    }
    return true;
}

std::string jsonString(const std::string &value) {
    std::string out = "\"";
    for (size_t at = 0, length; at < value.size(); at += length) {
        length = utf8Length(value, at);
        unsigned char c = static_cast<unsigned char>(value[at]);
        // Comes first, and sets length to 1: left at 0, the loop would never move on. One byte is
        // replaced and decoding starts again at the next, so a lone E9 before A becomes U+FFFD and
        // A.
        if (length == 0) {
            out += "\\ufffd";
            length = 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += format("\\u%04x", c);
        } else {
            out.append(value, at, length);
        }
    }
    return out + "\"";
}

std::string xmlText(const std::string &value) {
    std::string out;
    for (size_t at = 0, length; at < value.size(); at += length) {
        length = utf8Length(value, at);
        unsigned char c = static_cast<unsigned char>(value[at]);
        if (length == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
            // U+FFFD itself in UTF-8, not a reference to it.
            out += "\xef\xbf\xbd";
            length = 1;
        } else {
            // Single quotes stay as they are, so an attribute that holds this text must be in
            // double quotes, as in plot.cpp. The last arm is a std::string, which makes the whole
            // chain one.
            out += c == '&'   ? "&amp;"
                   : c == '<' ? "&lt;"
                   : c == '>' ? "&gt;"
                   : c == '"' ? "&quot;"
                              : value.substr(at, length);
        }
    }
    return out;
}

Rendered renderTool() {
    // The strings behind c_str() are temporaries that live until the whole expression ends, after
    // format has returned.
    return {{format("lumarix-eglfence-check %s (%s)", LUMARIX_VERSION, LUMARIX_ABI_NAME)},
            "tool",
            format("{\"version\": %s, \"abi\": %s}", jsonString(LUMARIX_VERSION).c_str(),
                   jsonString(LUMARIX_ABI_NAME).c_str())};
}

Rendered renderSeed(const Report &report) {
    return {{format("seed: %u (--seed %u runs the rounds in this order again)", report.seed,
                    report.seed)},
            "seed",
            std::to_string(report.seed)};
}

Rendered renderEgl(const Report &r, bool opened) {
    std::string json = "{\"platform\": " + jsonString(r.platform);
    // Where EGL was not opened there is no text line, and the object holds the platform and an
    // empty surface alone.
    if (!opened) {
        return {{}, "egl", json + ", \"surface\": \"\"}"};
    }
    std::string foundLine, foundJson;
    // The 4 is the length of both kEntryPoints and Report::found, which go by the same index; an
    // entry point added to one needs the other two changed with it.
    for (int i = 0; i < 4; i++) {
        foundLine +=
            format("%s%s %s", i ? ", " : "", kEntryPoints[i], r.found[i] ? "found" : "missing");
        foundJson += format("%s\"%s\": %s", i ? ", " : "", kEntryPoints[i], flag(r.found[i]));
    }
    return {
        {"EGL surface: " + r.surface,
         "EGL: vendor \"" + r.vendor + "\", version \"" + r.version + "\", client APIs \"" +
             r.apis + "\"",
         std::string("EGL_KHR_fence_sync: ") + (r.fenceSync ? "offered" : "not offered") + "; " +
             foundLine},
        "egl",
        json + ", \"surface\": " + jsonString(r.surface) + ", \"vendor\": " + jsonString(r.vendor) +
            ", \"version\": " + jsonString(r.version) + ", \"client_apis\": " + jsonString(r.apis) +
            ", \"fence_sync\": " + flag(r.fenceSync) + ", \"entry_points\": {" + foundJson + "}}"};
}

Rendered renderGl(const Report &r) {
    Rendered rendered{
        {"GL: renderer \"" + r.renderer + "\", version \"" + r.glVersion + "\""}, "gl", ""};
    std::string notUtf8;
    // Each name gives a note for the reader and an element of not_utf8, so the text and the JSON
    // agree on which strings were altered.
    for (const std::string &name : r.notUtf8) {
        rendered.lines.push_back("note: the driver's " + name +
                                 " is not valid UTF-8: the JSON shows each byte that is not as "
                                 "U+FFFD");
        notUtf8 += (notUtf8.empty() ? "" : ", ") + jsonString(name);
    }
    rendered.json = "{\"renderer\": " + jsonString(r.renderer) +
                    ", \"version\": " + jsonString(r.glVersion) +
                    ", \"mesa\": " + (r.mesa.empty() ? "null" : jsonString(r.mesa)) +
                    ", \"not_utf8\": [" + notUtf8 + "]}";
    return rendered;
}

Rendered renderProbe(const Report &r) {
    return {{std::string("probe: IsEglKHRFenceSyncSupported() is ") + flag(r.probe)},
            "probe",
            flag(r.probe)};
}

namespace {

// A condition's line; the long work's few rounds bound no rate.
std::string conditionLine(const proof::Rate &rate, const std::string &name, bool bounded = true) {
    // With bounded false both the bound and its semicolon are empty strings. What follows is added
    // only where it has something to count: disagreements, then the work left by early rounds, a
    // median that means nothing without one.
    return format("%s: early in %d of %d rounds; %s%sthe call took %.2f ms, left %.2f ms (medians)",
                  name.c_str(), rate.early, rate.rounds, bounded ? boundOf(rate).c_str() : "",
                  bounded ? "; " : "", rate.callMs, rate.leftMs) +
           (rate.disputed > 0 ? format("; its witnesses disagreed in %d more", rate.disputed)
                              : "") +
           (rate.early > 0 ? format("; its early rounds left %s of the work (median)",
                                    percent(rate.earlyLeftShare).c_str())
                           : "");
}

// Bare members without braces, so that the callers can put their own before them (call and before,
// or work_ms) and close the object.
std::string conditionJson(const proof::Rate &rate) {
    return format(
        "\"rounds\": %d, \"early\": %d, \"disputed\": %d, \"rate_bound\": %.4f, "
        "\"early_left_share\": %.4f, \"call_ms\": %.3f, \"left_ms\": %.3f",
        rate.rounds, rate.early, rate.disputed, proof::rateBound(rate), rate.earlyLeftShare,
        rate.callMs, rate.leftMs);
}

// Called where the fence was not already signalled at creation; renderProof says that case in one
// line of its own.
std::vector<std::string> proofLines(const proof::WaitEvidence &e) {
    std::vector<std::string> lines;
    if (e.judge == proof::Judge::Witness) {
        lines.push_back(
            "judge: the witness: a counter of the work's fragments, read right after each call, "
            "held against the clock");
    } else {
        lines.push_back(
            format("judge: timing, against glFinish's rounds (%s): early where the "
                   "read-back left more than %.2f ms",
                   e.timingWhy.c_str(), e.limitMs));
    }
    lines.push_back(format("work: %.1f ms (%d draws), %d interleaved rounds of each condition",
                           e.workMs, e.draws, e.rounds));
    for (Call call : proof::kCalls) {
        for (Before before : proof::kBefores) {
            lines.push_back(
                conditionLine(e.rate(call, before), proof::conditionName(call, before)));
        }
    }
    std::string lengths;
    for (double ms : e.longMs) {
        // Seconds for the reader, where proofJson gives the same lengths in milliseconds: 1500
        // reads 1.50 s here and 1500.0 there.
        lengths += format("%s%.2f s", lengths.empty() ? "" : ", ", ms / 1000);
    }
    lines.push_back(conditionLine(e.longRate, "the wait on long work (" + lengths + ")", false));
    lines.push_back(
        format("app's fences made after the work, unsignalled after a wait that covered it: "
               "%d of %d",
               e.staleMarkers, e.markers));
    // Silence means that glFinish waited; proofJson carries finish_waits either way.
    if (!e.finishWaits) {
        lines.push_back("glFinish: " + e.finishShown);
    }
    for (const std::string &dispute : e.disputes) {
        lines.push_back("the witnesses disagree: " + dispute);
    }
    if (!e.statusDispute.empty()) {
        lines.push_back("the witnesses disagree: " + e.statusDispute);
    }
    return lines;
}

std::string proofJson(const Report &r) {
    const proof::WaitEvidence &e = r.evidence;
    std::string conditions, disputes, lengths;
    for (Call call : proof::kCalls) {
        for (Before before : proof::kBefores) {
            conditions += format("%s\n    {\"call\": \"%s\", \"before\": \"%s\", ",
                                 conditions.empty() ? "" : ",", proof::callKey(call),
                                 proof::beforeKey(before)) +
                          conditionJson(e.rate(call, before)) + "}";
        }
    }
    for (const std::string &dispute : e.disputes) {
        disputes += (disputes.empty() ? "" : ", ") + jsonString(dispute);
    }
    // The status dispute has a field of its own in the evidence and joins the others in one array
    // here.
    if (!e.statusDispute.empty()) {
        disputes += (disputes.empty() ? "" : ", ") + jsonString(e.statusDispute);
    }
    for (double ms : e.longMs) {
        lengths += format("%s%.1f", lengths.empty() ? "" : ", ", ms);
    }
    // Also made for a fence signalled at creation: then creation_ms is there and judge is null.
    // The rounds are those asked for, where the text's work line gives the evidence's own count.
    // The lists are joined on outside format, already built as text.
    return format("{\"rounds\": %d, \"seed\": %u, \"signalled_at_creation\": %s, ", r.rounds,
                  e.seed, flag(e.signalledAtCreation)) +
           (e.signalledAtCreation ? format("\"creation_ms\": %.1f, \"judge\": null, ", e.creationMs)
                                  : "\"judge\": " + jsonString(proof::judgeName(e.judge)) + ", ") +
           "\"judge_why\": " + jsonString(e.timingWhy) +
           format(
               ", \"draws\": %d, \"work_ms\": %.3f, \"limit_ms\": %.3f, \"markers\": %d, "
               "\"stale_markers\": %d, \"finish_waits\": %s, \"conditions\": [",
               e.draws, e.workMs, e.limitMs, e.markers, e.staleMarkers, flag(e.finishWaits)) +
           conditions + "],\n    \"long_work\": {\"work_ms\": [" + lengths + "], " +
           conditionJson(e.longRate) + "}, \"disputes\": [" + disputes + "]}";
}

}  // namespace

Rendered renderProof(const Report &r) {
    const proof::WaitEvidence &e = r.evidence;
    std::vector<std::string> lines;
    if (e.signalledAtCreation) {
        lines.push_back("work: " + e.figures());
    } else {
        lines = proofLines(e);
    }
    return {lines, "proof", proofJson(r)};
}

Rendered renderFaultsSeen(const Report &r) {
    std::string line, json;
    for (Fault fault : r.seen) {
        line += (line.empty() ? "" : ", ") + std::string(proof::faultName(fault));
        json += (json.empty() ? "" : ", ") + jsonString(proof::faultName(fault));
    }
    return {{"faults seen: " + (line.empty() ? std::string("none") : line)},
            "faults_seen",
            "[" + json + "]"};
}

Rendered renderKnownRows(const Report &r) {
    const proof::KnownRows &found = r.rows;
    // Rows that hold for this driver win; only without them are those set aside shown, and then
    // with the reason they do not apply.
    const std::vector<const proof::KnownRow *> &rows =
        found.rows.empty() ? found.aside : found.rows;
    // Null tells no row at all from rows set aside, which give an object with holds false.
    if (rows.empty()) {
        return {{"known faults: none recorded for this driver"}, "known_rows", "null"};
    }
    std::string json;
    for (const proof::KnownRow *row : rows) {
        json += format(
            "%s{\"id\": %s, \"driver\": %s, \"fault\": %s, \"mesa\": %s, "
            "\"renderer\": %s}",
            json.empty() ? "" : ", ", jsonString(row->id).c_str(), jsonString(row->driver).c_str(),
            jsonString(row->fault).c_str(), jsonString(row->mesa).c_str(),
            jsonString(row->renderer).c_str());
    }
    bool holds = !found.rows.empty();
    Rendered rendered{
        {format("known faults: %s of cmake/driver-faults.txt (%s; Mesa %s, renderer %s)",
                found.named().c_str(), found.faults().c_str(), found.series().c_str(),
                found.renderers().c_str()) +
         (holds ? "" : ", not this driver stack's: " + found.why)},
        "known_rows",
        format("{\"rows\": [%s], \"holds\": %s, \"why\": %s}", json.c_str(), flag(holds),
               holds ? "null" : jsonString(found.why).c_str())};
    if (holds) {
        rendered.lines.push_back("  the evidence: docs/drivers.md, under " + found.ids());
    }
    return rendered;
}

Rendered renderAgainst(const Report &r) {
    std::string summary = r.against.summary(r.evidence);
    return {{"against the known faults: " + summary},
            "against_known_faults",
            "{\"agrees\": " + std::string(flag(r.against.passed)) +
                ", \"verdict\": " + jsonString(summary) + "}"};
}

Rendered renderPlot(const std::string &file, const std::string &error) {
    // An empty error means that the file was written; the error member is there only where it is
    // not empty.
    return {{"plot: " + (error.empty() ? file : "cannot write " + file + ": " + error)},
            "plot",
            "{\"file\": " + jsonString(file) +
                ", \"written\": " + (error.empty() ? "true" : "false") +
                (error.empty() ? "" : ", \"error\": " + jsonString(error)) + "}"};
}

Rendered renderAdvice(const std::string &advice) {
    return {{"advice: " + advice}, "advice", jsonString(advice)};
}

Rendered renderTeardown(const std::string &word) {
    if (word.empty()) {
        // No text line for an end without trouble, but the JSON still says so.
        return {{}, "teardown", "\"ended\""};
    }
    return {{"teardown: " + word}, "teardown", jsonString(word)};
}

std::vector<Rendered> renderEnd(const std::string &result, const std::string &reason, int exit) {
    // In text the line with the exit code comes last; the exit section has no line of its own
    // because that one already holds the number. The JSON object's order comes from kFields, not
    // from here.
    return {{{"result: " + result + ": " + reason}, "result", jsonString(result)},
            {{}, "exit", std::to_string(exit)},
            {{format("lumarix-eglfence-check: exit %d: %s", exit, reason.c_str())},
             "reason",
             jsonString(reason)}};
}

namespace {

const char kReadBack[] =
    "where the app must have the pixels, it reads them back (glReadPixels), which waits for the "
    "work itself";

// What an app should do on a driver with the fault; glFinish is named only
// where its own rounds show it early too.
std::string adviceFor(Fault fault, const proof::WaitEvidence &e) {
    switch (fault) {
    case Fault::None:
        return "the wait covers the work here: the app may rely on "
               "FilterStack.nativeEglSetFenceAndWait()";
    case Fault::SignalledAtCreation:
        return "the driver renders inside the draw calls, so there is nothing left to wait for: "
               "the wait is correct, and costs next to nothing";
    case Fault::EarlyReturnAfterFlush:
        return std::string(
                   "the wait returns before the work is done whenever it was flushed "
                   "first") +
               (proof::flushedAboveUnflushed(e, Call::Finish) ? ", and so does glFinish" : "");
    case Fault::EarlyReturnAtRandom:
        return std::string("the wait returns early now and then") +
               (proof::earlyAtRandom(e, Call::Finish) ? ", and so does glFinish" : "");
    case Fault::EarlyReturnAlways:
        return "the wait returns before the work is done in most rounds: it does not wait here";
    case Fault::EarlyReturnOnLongWork:
        return "the wait returns before long work is done, as a wait with a time limit does";
    case Fault::StaleStatus:
        return "the app's own fences can read unsignalled after the work is done: it waits on "
               "them, never polls their status";
    }
    // Each case above returns, so this is reached only by a value without a case.
    return "";
}

// The advice for the faults seen, the read-back's remedy said once.
std::string adviceForFaults(const std::vector<Fault> &seen, const proof::WaitEvidence &e) {
    std::string advice;
    bool early = false;
    for (Fault fault : seen) {
        advice += (advice.empty() ? "" : "; ") + adviceFor(fault, e);
        // Stale status and a fence signalled at creation do not call for the read-back. An early
        // return at random with a stale status gives both sentences, joined by a semicolon, then
        // the read-back once at the end.
        early = early || (fault != Fault::StaleStatus && fault != Fault::SignalledAtCreation);
    }
    return early ? advice + ": " + kReadBack : advice;
}

std::string tooFewAdvice(const Report &r) {
    // Two causes, two remedies: too few rounds asked for, or enough asked for but too few that
    // showed anything.
    if (r.rounds < proof::kRateRounds) {
        return format(
            "run it without --quick, or with --rounds %d or more, before relying on the "
            "wait",
            proof::kRateRounds);
    }
    return "run it again with the device idle: rounds whose work was done before the call show "
           "nothing, and a busy device makes more of them";
}

}  // namespace

Ending endingOf(const Report &r) {
    proof::Outcome outcome = proof::outcomeOf(r.evidence);
    // Begins as covered, so a result added to the switch must set its own exit code.
    Ending ending{proof::resultName(outcome.result), outcome.reason, "", kCovered};
    switch (outcome.result) {
    case proof::Result::Covered:
        // Covered has two grounds: nothing was left to wait for, or the wait waited.
        ending.advice = r.evidence.signalledAtCreation
                            ? adviceFor(Fault::SignalledAtCreation, r.evidence)
                            : adviceFor(Fault::None, r.evidence);
        break;
    case proof::Result::ReturnsEarly:
    case proof::Result::StaleStatus:
        // A stale status shares the exit code of an early return; the advice tells them apart.
        ending.advice = adviceForFaults(r.seen, r.evidence);
        ending.exit = kReturnsEarly;
        break;
    case proof::Result::CannotTell:
        ending.advice =
            "this run shows nothing the app may rely on, either way: the witnesses named above "
            "disagree, which a busy device can cause and a driver's fault can too; run it again "
            "with the device idle, and send the report (--json) with the device's name";
        // Shares its exit code with runs that ended before a result, as the supervisor reports
        // them.
        ending.exit = kCannotRun;
        break;
    case proof::Result::TooFewRounds:
        ending.advice = tooFewAdvice(r);
        ending.exit = kTooFewRounds;
        break;
    }
    return ending;
}

}  // namespace check
