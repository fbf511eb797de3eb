// lumarix-eglfence-check: on the device, what its EGL driver does with the
// library's wait. Opens the device's EGL, makes a GL context current, calls
// the shipped library through its exports as the app would, runs the wait
// proof, and names the known faults that match. Each line is printed as
// soon as it is known, so that a crash inside a driver leaves what was
// found. docs/check.md says what each line and exit means, and the JSON
// schema.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com_velmar_lumarix_photoeditor_FilterStack.h"
#include "gl_work.h"
#include "lumarix_eglfence.h"
#include "wait_proof.h"

namespace {

using proof::Before;
using proof::Call;
using proof::Fault;

constexpr const char kTool[] = "lumarix-eglfence-check";
constexpr int kSchema = 2;
// The exits: docs/check.md's table. 64 is sysexits' EX_USAGE.
constexpr int kCovered = 0, kReturnsEarly = 1, kCannotRun = 2, kTooFewRounds = 3, kUsage = 64;
constexpr int kMostRounds = 1000;

std::string text(const char *value) { return value != nullptr ? value : ""; }

std::string jsonString(const std::string &value) {
    std::string out = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
    char out[1024];
    va_list arguments;
    va_start(arguments, pattern);
    vsnprintf(out, sizeof out, pattern, arguments);
    va_end(arguments);
    return out;
}

// ---- The report, printed as it is found: text lines, or the JSON
// object's fields in their order. The fields not reached by the end (or
// by a step that stalls) are printed as null, so that the object is whole.

const char *const kFields[] = {"schema",      "tool",      "egl",
                               "gl",          "probe",     "proof",
                               "faults_seen", "known_row", "against_known_faults",
                               "advice",      "result",    "exit",
                               "reason"};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

std::mutex printing;
bool jsonOutput = false;
size_t nextField = 0;  // the JSON fields printed so far, in order
bool ended = false;

// A text line, or the JSON field NAME with its value (JSON), in order.
void emit(const std::string &line, const char *name = nullptr, const std::string &json = "") {
    std::lock_guard<std::mutex> lock(printing);
    if (ended) {
        return;
    }
    if (!jsonOutput) {
        if (!line.empty()) {
            printf("%s\n", line.c_str());
        }
    } else if (name != nullptr) {
        while (nextField < kFieldCount && strcmp(kFields[nextField], name) != 0) {
            printf("%s  \"%s\": null", nextField ? ",\n" : "{\n", kFields[nextField]);
            nextField++;
        }
        printf("%s  \"%s\": %s", nextField ? ",\n" : "{\n", name, json.c_str());
        nextField++;
    }
    fflush(stdout);
}

// The last lines: the result, its reason and the exit, which agree.
void end(const std::string &result, const std::string &reason, int exit) {
    emit("result: " + result + ": " + reason, "result", jsonString(result));
    emit("", "exit", std::to_string(exit));
    emit(format("%s: exit %d: %s", kTool, exit, reason.c_str()), "reason", jsonString(reason));
    std::lock_guard<std::mutex> lock(printing);
    if (jsonOutput && !ended) {
        printf("\n}\n");
    }
    ended = true;
    fflush(stdout);
}

// ---- The watchdog: every step is bounded, and one that stalls ends the
// run saying which. A thread of its own, so that a driver that blocks
// signals cannot stop it.

// Never destroyed: the thread still waits on them as the process exits, and
// glibc's condition variable would wait for it.
std::mutex &watching = *new std::mutex;
std::condition_variable &stepBegan = *new std::condition_variable;
std::chrono::steady_clock::time_point deadline;
std::string stepName;
unsigned stepLimit = 60;

[[noreturn]] void watch() {
    std::unique_lock<std::mutex> lock(watching);
    for (;;) {
        if (stepName.empty()) {
            stepBegan.wait(lock);
        } else if (stepBegan.wait_until(lock, deadline) == std::cv_status::timeout &&
                   !stepName.empty() && std::chrono::steady_clock::now() >= deadline) {
            std::string reason = "the step \"" + stepName + "\" did not end within " +
                                 std::to_string(stepLimit) + " s";
            end("cannot-run", reason, kCannotRun);
            _exit(kCannotRun);
        }
    }
}

// Starts the step, bounded by the step limit from now; none ends the watch.
void step(const char *what) {
    std::lock_guard<std::mutex> lock(watching);
    stepName = what != nullptr ? what : "";
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(stepLimit);
    stepBegan.notify_one();
}

// ---- What the rounds show, in words that say no more than they do.

const char *callName(Call call) { return call == Call::Wait ? "wait" : "glFinish"; }
const char *beforeKey(Before before) {
    switch (before) {
    case Before::Nothing:
        return "alone";
    case Before::Flush:
        return "after-flush";
    case Before::FenceAfterWork:
        return "after-fence-made-after-work";
    case Before::FenceBeforeWork:
        return "after-fence-made-before-work";
    }
    return "?";
}

std::string percent(double share) { return format("%.1f %%", 100 * share); }

// The most of a condition's rate that its rounds allow: the share that was
// early, or the bound at 95 % where none was; 1 where no round showed either.
double rateBound(const proof::Rate &rate) {
    if (rate.rounds == 0) {
        return 1;
    }
    return rate.early == 0 ? proof::upperBoundOfNone(rate.rounds)
                           : static_cast<double>(rate.early) / rate.rounds;
}

// The same in words: "rate below 4.9 % at 95 %", or "rate 10.0 %".
std::string boundOf(const proof::Rate &rate) {
    if (rate.rounds == 0) {
        return "no round showed either";
    }
    std::string share = percent(rateBound(rate));
    return rate.early == 0 ? "rate below " + share + " at 95 %" : "rate " + share;
}

// The bound that lets an app rely on the wait: that of the full run, no
// early round of kRateRounds.
double relyBound() { return proof::upperBoundOfNone(proof::kRateRounds); }

// Whether the call's rounds show an early return beyond the flush's, where
// they show that (flushedAboveUnflushed), else anywhere.
bool earlyAtRandom(const proof::WaitEvidence &e, Call call) {
    bool afterFlush = proof::flushedAboveUnflushed(e, call);
    for (Before before : proof::kBefores) {
        if (e.rate(call, before).early > 0 && !(afterFlush && proof::flushed(before))) {
            return true;
        }
    }
    return false;
}

// What an app should do on a driver with the fault; glFinish is named only
// where its own rounds show it early too.
std::string adviceFor(Fault fault, const proof::WaitEvidence &e) {
    const char *readBack =
        "where the app must have the pixels, it reads them back (glReadPixels), which waits "
        "for the work itself";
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
               (proof::flushedAboveUnflushed(e, Call::Finish) ? ", and so does glFinish" : "") +
               ": " + readBack;
    case Fault::EarlyReturnAtRandom:
        return std::string("the wait returns early now and then") +
               (earlyAtRandom(e, Call::Finish) ? ", and so does glFinish" : "") + ": " + readBack;
    case Fault::StaleStatus:
        return "the app's own fences can read unsignalled after the work is done: it waits on "
               "them, never polls their status";
    }
    return "";
}

bool hasWord(const char *list, const char *word) {
    std::string padded = " " + text(list) + " ";
    return padded.find(std::string(" ") + word + " ") != std::string::npos;
}

// The entry as the JVM calls it. The library touches neither the JNIEnv nor
// the receiver (the suite shows it with ones that trap), so a bare program
// may pass none.
void callEntry() {
    step("the library's wait");
    Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(nullptr, nullptr);
    step("the wait proof's rounds");
}

const char *flag(bool value) { return value ? "true" : "false"; }

void emitProof(const proof::WaitEvidence &e, int rounds) {
    if (e.signalledAtCreation) {
        emit(
            "work: fences read signalled as soon as they are made, after draw calls that took "
            "a second");
    } else {
        emit(e.judge == proof::Judge::Witness
                 ? "judge: the witness: a counter of the work's fragments, read right after each "
                   "call"
                 : format("judge: timing, against glFinish's rounds (%s): early where the "
                          "read-back left more than %.2f ms",
                          e.timingWhy.c_str(), e.limitMs));
        emit(format("work: %.1f ms (%d draws), %d interleaved rounds of each condition", e.workMs,
                    e.draws, rounds));
        for (Call call : {Call::Wait, Call::Finish}) {
            for (Before before : proof::kBefores) {
                const proof::Rate &rate = e.rate(call, before);
                emit(format("%s: early in %d of %d rounds; %s; the call took %.2f ms, left %.2f ms "
                            "(medians)",
                            proof::conditionName(call, before).c_str(), rate.early, rate.rounds,
                            boundOf(rate).c_str(), rate.callMs, rate.leftMs) +
                     (rate.early > 0 ? format("; its early rounds left %s of the work (median)",
                                              percent(rate.earlyLeftShare).c_str())
                                     : ""));
            }
        }
        emit(
            format("app's fences made after the work, unsignalled after a wait that covered it: "
                   "%d of %d",
                   e.staleMarkers, e.markers));
    }
    std::string conditions;
    for (Call call : {Call::Wait, Call::Finish}) {
        for (Before before : proof::kBefores) {
            const proof::Rate &rate = e.rate(call, before);
            conditions += format(
                "%s\n    {\"call\": \"%s\", \"before\": \"%s\", \"rounds\": %d, \"early\": %d, "
                "\"rate_bound\": %.4f, \"early_left_share\": %.4f, \"call_ms\": %.3f, "
                "\"left_ms\": %.3f}",
                conditions.empty() ? "" : ",", callName(call), beforeKey(before), rate.rounds,
                rate.early, rateBound(rate), rate.earlyLeftShare, rate.callMs, rate.leftMs);
        }
    }
    emit("", "proof",
         format("{\"rounds\": %d, \"signalled_at_creation\": %s, \"judge\": %s, \"judge_why\": "
                "%s, \"draws\": %d, \"work_ms\": %.3f, \"markers\": %d, \"stale_markers\": %d, "
                "\"conditions\": [",
                rounds, flag(e.signalledAtCreation),
                e.signalledAtCreation ? "null" : jsonString(proof::judgeName(e.judge)).c_str(),
                jsonString(e.timingWhy).c_str(), e.draws, e.workMs, e.markers, e.staleMarkers) +
             conditions + "]}");
}

int usage(const std::string &message) {
    if (!message.empty()) {
        fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    }
    fprintf(stderr,
            "usage: %s [--platform surfaceless|x11|wayland|default] [--rounds N | --quick] "
            "[--timing] [--json] [--step-limit SECONDS]\n",
            kTool);
    return message.empty() ? 0 : kUsage;
}

// A whole number from 1 to most, or 0.
long count(const char *value, long most) {
    char *stop = nullptr;
    long number = strtol(value, &stop, 10);
    return *value >= '0' && *value <= '9' && *stop == '\0' && number >= 1 && number <= most ? number
                                                                                            : 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string platform;
    int rounds = proof::kRateRounds;
    bool byTiming = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--json") {
            jsonOutput = true;
        } else if (arg == "--quick") {
            rounds = proof::kQuickRounds;
        } else if (arg == "--timing") {
            byTiming = true;
        } else if (arg == "--rounds" || arg == "--step-limit" || arg == "--platform") {
            if (value == nullptr) {
                return usage(arg + " needs a value");
            }
            i++;
            if (arg == "--rounds" && count(value, kMostRounds) == 0) {
                return usage(format("--rounds takes 1 to %d, not '%s'", kMostRounds, value));
            } else if (arg == "--rounds") {
                rounds = static_cast<int>(count(value, kMostRounds));
            } else if (arg == "--step-limit" && count(value, 86400) == 0) {
                return usage(format("--step-limit takes 1 to 86400 seconds, not '%s'", value));
            } else if (arg == "--step-limit") {
                stepLimit = static_cast<unsigned>(count(value, 86400));
            } else if (strcmp(value, "surfaceless") != 0 && strcmp(value, "x11") != 0 &&
                       strcmp(value, "wayland") != 0 && strcmp(value, "default") != 0) {
                return usage(format("unknown platform '%s'", value));
            } else {
                platform = value;
            }
        } else if (arg == "--help") {
            return usage("");
        } else if (arg == "--version") {
            printf("%s %s (%s)\n", kTool, LUMARIX_VERSION, LUMARIX_ABI_NAME);
            return 0;
        } else {
            return usage("unknown option '" + arg + "'");
        }
    }

    std::thread(watch).detach();
    emit(format("%s %s (%s)", kTool, LUMARIX_VERSION, LUMARIX_ABI_NAME), "schema",
         std::to_string(kSchema));
    emit("", "tool",
         format("{\"version\": %s, \"abi\": %s}", jsonString(LUMARIX_VERSION).c_str(),
                jsonString(LUMARIX_ABI_NAME).c_str()));
    step("opening EGL");
    // Surfaceless where the EGL offers it, else its default display.
    const char *clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (platform.empty()) {
        platform =
            hasWord(clientExtensions, "EGL_MESA_platform_surfaceless") ? "surfaceless" : "default";
    }
    emit("EGL platform: " + platform);
    EGLenum eglPlatform = platform == "surfaceless" ? EGL_PLATFORM_SURFACELESS_MESA
                          : platform == "x11"       ? EGL_PLATFORM_X11_KHR
                          : platform == "wayland"   ? EGL_PLATFORM_WAYLAND_KHR
                                                    : 0;
    proof::GlContext gl;
    EGLConfig config;
    std::string error;
    std::string eglJson = "{\"platform\": " + jsonString(platform);
    // Any surface type: a context current on no surface needs none.
    if (!proof::openGlDisplay(gl, eglPlatform, nullptr, 0, &config, &error)) {
        emit("", "egl", eglJson + ", \"surface\": \"\"}");
        end("cannot-run", "cannot open EGL on " + platform + ": " + error, kCannotRun);
        return kCannotRun;
    }
    const char *extensions = eglQueryString(gl.display, EGL_EXTENSIONS);
    // On no surface where the EGL allows it, else on a small pbuffer.
    bool surfaceless = hasWord(extensions, "EGL_KHR_surfaceless_context");
    std::string surface = surfaceless ? "none (a surfaceless context)" : "a 16x16 pbuffer";
    emit("EGL surface: " + surface);
    std::string vendor = text(eglQueryString(gl.display, EGL_VENDOR));
    std::string version = text(eglQueryString(gl.display, EGL_VERSION));
    std::string apis = text(eglQueryString(gl.display, EGL_CLIENT_APIS));
    emit("EGL: vendor \"" + vendor + "\", version \"" + version + "\", client APIs \"" + apis +
         "\"");
    // Every entry point the library or the proof calls is checked before
    // use: the library's three, and eglGetSyncAttribKHR, with which the
    // proof reads a fence's status.
    bool fenceSync = hasWord(extensions, "EGL_KHR_fence_sync");
    const char *names[] = {"eglCreateSyncKHR", "eglClientWaitSyncKHR", "eglDestroySyncKHR",
                           "eglGetSyncAttribKHR"};
    bool found[4];
    std::string foundLine, foundJson;
    for (int i = 0; i < 4; i++) {
        found[i] = eglGetProcAddress(names[i]) != nullptr;
        foundLine += format("%s%s %s", i ? ", " : "", names[i], found[i] ? "found" : "missing");
        foundJson += format("%s\"%s\": %s", i ? ", " : "", names[i], flag(found[i]));
    }
    emit(std::string("EGL_KHR_fence_sync: ") + (fenceSync ? "offered" : "not offered") + "; " +
         foundLine);
    emit("", "egl",
         eglJson + ", \"surface\": " + jsonString(surface) + ", \"vendor\": " + jsonString(vendor) +
             ", \"version\": " + jsonString(version) + ", \"client_apis\": " + jsonString(apis) +
             ", \"fence_sync\": " + flag(fenceSync) + ", \"entry_points\": {" + foundJson + "}}");

    step("making a GL context current");
    if (!surfaceless) {
        const EGLint pbuffer[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        gl.surface = eglCreatePbufferSurface(gl.display, config, pbuffer);
        if (gl.surface == EGL_NO_SURFACE) {
            end("cannot-run",
                "the EGL has neither surfaceless contexts nor a pbuffer of a GLES config",
                kCannotRun);
            return kCannotRun;
        }
    }
    if (!proof::makeCurrentForWork(gl, true, 64, 64, &error)) {
        end("cannot-run", error, kCannotRun);
        return kCannotRun;
    }
    std::string renderer = text(reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    std::string glVersion = text(reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    std::string mesa = proof::mesaVersion();
    emit("GL: renderer \"" + renderer + "\", version \"" + glVersion + "\"", "gl",
         "{\"renderer\": " + jsonString(renderer) + ", \"version\": " + jsonString(glVersion) +
             ", \"mesa\": " + (mesa.empty() ? "null" : jsonString(mesa)) + "}");

    step("the library's probe");
    bool probe = IsEglKHRFenceSyncSupported();
    emit(std::string("probe: IsEglKHRFenceSyncSupported() is ") + flag(probe), "probe",
         flag(probe));
    if (!fenceSync || !found[0] || !found[1] || !found[2]) {
        std::string advice =
            "the library does nothing here: where the app must have the pixels, it reads them "
            "back (glReadPixels), which waits for the work itself";
        emit("advice: " + advice, "advice", jsonString(advice));
        std::string why =
            !fenceSync ? "EGL_KHR_fence_sync is not offered" : "an entry point of it is missing";
        end("absent",
            why + (probe ? ", and yet the library's probe says yes: report it" : "") +
                ": the wait does nothing on this EGL",
            kCannotRun);
        return kCannotRun;
    }
    if (!probe) {
        end("cannot-run",
            "the library's probe says no, though EGL_KHR_fence_sync and its entry points are "
            "there: report it",
            kCannotRun);
        return kCannotRun;
    }
    if (!found[3]) {
        end("cannot-run",
            "no eglGetSyncAttribKHR, with which the proof reads a fence's status: the wait "
            "cannot be judged here",
            kCannotRun);
        return kCannotRun;
    }

    step("the wait proof");
    proof::WaitEvidence e = proof::observeWait(gl, callEntry, rounds, byTiming);
    step(nullptr);
    emitProof(e, rounds);
    std::vector<Fault> seen = proof::faultsSeen(e);
    std::string seenLine, seenJson;
    for (Fault fault : seen) {
        seenLine += (seenLine.empty() ? "" : ", ") + std::string(proof::faultName(fault));
        seenJson +=
            (seenJson.empty() ? "\"" : ", \"") + std::string(proof::faultName(fault)) + "\"";
    }
    emit("faults seen: " + (seenLine.empty() ? std::string("none") : seenLine), "faults_seen",
         "[" + seenJson + "]");
    std::string why;
    const proof::KnownRow *row = proof::knownRowFor(renderer, mesa, &why);
    if (row != nullptr) {
        emit(format("known faults: row %s of cmake/driver-faults.txt (%s; measured on Mesa %s, "
                    "renderer %s)",
                    row->name, row->faults, row->mesa, row->renderer) +
             (why.empty() ? "" : ", not this driver stack's: " + why));
        if (why.empty()) {
            emit(std::string("  ") + row->symptom);
        }
        emit("", "known_row",
             format("{\"name\": %s, \"faults\": %s, \"mesa\": %s, \"renderer\": %s, \"holds\": %s, "
                    "\"symptom\": %s}",
                    jsonString(row->name).c_str(), jsonString(row->faults).c_str(),
                    jsonString(row->mesa).c_str(), jsonString(row->renderer).c_str(),
                    flag(why.empty()), jsonString(row->symptom).c_str()));
    } else {
        emit("known faults: none recorded for this driver");
    }
    proof::Verdict verdict = proof::judgeWait(e);
    std::string summary = verdict.summary(e);
    emit("against the known faults: " + summary, "against_known_faults",
         "{\"agrees\": " + std::string(flag(verdict.passed)) +
             ", \"verdict\": " + jsonString(summary) + "}");
    if (!e.wrongPixels.empty()) {
        end("cannot-run",
            "the GL work drew wrong pixels, so the rounds prove nothing: " + e.wrongPixels,
            kCannotRun);
        return kCannotRun;
    }

    // The result, from the rounds alone; the advice, from the faults seen.
    std::string early;
    double worstBound = 0;
    for (Before before : proof::kBefores) {
        const proof::Rate &rate = e.rate(Call::Wait, before);
        worstBound = std::max(worstBound, rateBound(rate));
        if (rate.early > 0) {
            early += (early.empty() ? "" : ", ") + std::string(proof::beforeName(before)) + " " +
                     std::to_string(rate.early) + " of " + std::to_string(rate.rounds);
        }
    }
    std::string advice;
    for (Fault fault : seen) {
        advice += (advice.empty() ? "" : "; ") + adviceFor(fault, e);
    }
    std::string result, reason;
    int exit;
    if (!early.empty()) {
        result = "returns-early";
        reason = "the wait returned before the work was done: " + early;
        exit = kReturnsEarly;
    } else if (e.staleMarkers > 0) {
        result = "stale-status";
        reason = format(
            "the wait covered the work, but an app's fence made after the work read "
            "unsignalled after it in %d of %d rounds",
            e.staleMarkers, e.markers);
        exit = kReturnsEarly;
    } else if (e.signalledAtCreation) {
        result = "covered";
        reason = "the driver finishes the work inside the draw calls: nothing is left for the wait";
        exit = kCovered;
        advice = adviceFor(Fault::SignalledAtCreation, e);
    } else if (worstBound > relyBound() + 1e-9) {
        result = "too-few-rounds";
        reason = format(
            "no early round, but too few to rely on: the rate is below %s at 95 %%, "
            "and relying needs below %s (0 early of %d); run without --quick",
            percent(worstBound).c_str(), percent(relyBound()).c_str(), proof::kRateRounds);
        exit = kTooFewRounds;
        advice = "run the full proof before relying on the wait";
    } else {
        result = "covered";
        reason = "the wait covered the work in every round of every condition";
        exit = kCovered;
        advice = adviceFor(Fault::None, e);
    }
    emit("advice: " + advice, "advice", jsonString(advice));
    end(result, reason, exit);
    return exit;
}
