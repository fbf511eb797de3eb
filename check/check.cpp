// lumarix-eglfence-check: on the device, what its EGL driver does with the
// library's wait. Opens the device's EGL, makes a GLES2 context current,
// calls the shipped library through its exports as the app would, runs the
// suite's wait proof by rates, and names the known faults that match.
// Exit 0: the wait covered the work under every condition; 1: it returned
// early somewhere; 2: EGL_KHR_fence_sync is absent, or the check cannot run.
// docs/check.md says what each line means, and the JSON schema.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
constexpr int kSchema = 1;
constexpr int kCannotRun = 2, kReturnsEarly = 1, kCovered = 0;

// ---- The watchdog: every step is bounded, and one that stalls ends the
// run saying which. An alarm, whose handler writes a message made when the
// step began.

char stalledText[512], stalledJson[640];
bool jsonOutput = false;
unsigned stepLimit = 60;

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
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

void onStall(int) {
    const char *text = jsonOutput ? stalledJson : stalledText;
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
    _exit(kCannotRun);
}

// Starts the step, bounded by the step limit from now.
void step(const char *what) {
    std::string reason = std::string("the step \"") + what + "\" did not end within " +
                         std::to_string(stepLimit) + " s";
    snprintf(stalledText, sizeof stalledText, "result: cannot-run: %s\n%s: exit 2: %s\n",
             reason.c_str(), kTool, reason.c_str());
    snprintf(stalledJson, sizeof stalledJson,
             "{\"schema\": %d, \"result\": \"cannot-run\", \"exit\": 2, \"reason\": %s}\n", kSchema,
             jsonString(reason).c_str());
    signal(SIGALRM, onStall);
    alarm(stepLimit);
}

// ---- What the check found, printed as text or JSON at the end.

struct KnownRow {
    const char *name, *faults, *mesa, *symptom;
};
const KnownRow kKnownRows[] = {
#include "known_faults.inc"
};

struct Report {
    std::string platform, surface, eglVendor, eglVersion, clientApis;
    bool fenceSync = false, create = false, wait = false, destroy = false;
    bool probed = false, probe = false;
    std::string renderer, glVersion, mesa;
    bool proved = false;
    proof::WaitEvidence evidence;
    std::vector<Fault> seen;
    const KnownRow *row = nullptr;
    bool rowHolds = false;
    proof::Verdict rowVerdict{false, ""};
    std::string result, reason, advice;
    int exit = kCannotRun;
};

std::string text(const char *value) { return value != nullptr ? value : ""; }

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

// What an app should do on a driver with the fault.
const char *adviceFor(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "the wait covers the work here: the app may rely on "
               "FilterStack.nativeEglSetFenceAndWait()";
    case Fault::SignalledAtCreation:
        return "the driver renders inside the draw calls, so there is nothing left to wait for: "
               "the wait is correct, and costs next to nothing";
    case Fault::EarlyReturnAfterFlush:
        return "the wait (and glFinish) returns before the work is done whenever it was flushed "
               "first: where the app must have the pixels, it reads them back (glReadPixels), "
               "which waits for the work itself";
    case Fault::EarlyReturnAtRandom:
        return "the wait returns early now and then: where the app must have the pixels, it reads "
               "them back (glReadPixels), which waits for the work itself";
    case Fault::StaleStatus:
        return "the app's own fences can read unsignalled after the work is done: it waits on "
               "them, never polls their status";
    }
    return "";
}

// The row of the known faults for the running driver: the first word of
// GL_RENDERER names it; of its rows DRIVER@ABI, then DRIVER and DRIVER/TAG,
// the first whose Mesa versions hold the running one, else the first.
// A row of a driver that cannot run is none of this run's.
const KnownRow *rowFor(const std::string &renderer, const std::string &mesa, bool *holds) {
    std::string driver = renderer.substr(0, renderer.find_first_of(" ("));
    const KnownRow *chosen = nullptr;
    *holds = false;
    for (const std::string &name : {driver + "@" + LUMARIX_ABI_NAME, driver}) {
        for (const KnownRow &row : kKnownRows) {
            std::string rowName = row.name;
            if (strcmp(row.faults, "cannot-run") == 0 ||
                (rowName != name && rowName.rfind(name + "/", 0) != 0)) {
                continue;
            }
            bool versionHolds =
                !mesa.empty() &&
                (std::string(" ") + row.mesa + " ").find(" " + mesa + " ") != std::string::npos;
            if (versionHolds && !*holds) {
                chosen = &row;
                *holds = true;
            } else if (chosen == nullptr) {
                chosen = &row;
            }
        }
    }
    return chosen;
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

std::string percent(double share) {
    char out[32];
    snprintf(out, sizeof out, "%.1f %%", 100 * share);
    return out;
}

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

void printText(const Report &r, int rounds) {
    printf("%s %s (%s)\n", kTool, LUMARIX_VERSION, LUMARIX_ABI_NAME);
    printf("EGL platform: %s\n", r.platform.c_str());
    if (!r.surface.empty()) {
        printf("EGL surface: %s\n", r.surface.c_str());
    }
    if (!r.eglVendor.empty() || !r.eglVersion.empty()) {
        printf("EGL: vendor \"%s\", version \"%s\", client APIs \"%s\"\n", r.eglVendor.c_str(),
               r.eglVersion.c_str(), r.clientApis.c_str());
        printf(
            "EGL_KHR_fence_sync: %s; eglCreateSyncKHR %s, eglClientWaitSyncKHR %s, "
            "eglDestroySyncKHR %s\n",
            r.fenceSync ? "offered" : "not offered", r.create ? "found" : "missing",
            r.wait ? "found" : "missing", r.destroy ? "found" : "missing");
    }
    if (!r.renderer.empty()) {
        printf("GL: renderer \"%s\", version \"%s\"\n", r.renderer.c_str(), r.glVersion.c_str());
    }
    if (r.probed) {
        printf("probe: IsEglKHRFenceSyncSupported() is %s\n", r.probe ? "true" : "false");
    }
    if (r.proved) {
        const proof::WaitEvidence &e = r.evidence;
        if (e.signalledAtCreation) {
            printf(
                "work: fences read signalled as soon as they are made, after draw calls that "
                "took a second\n");
        } else {
            printf("work: %.1f ms (%d draws), %d interleaved rounds of each condition\n", e.workMs,
                   e.draws, rounds);
            for (Call call : {Call::Wait, Call::Finish}) {
                for (Before before : proof::kBefores) {
                    const proof::Rate &rate = e.rate(call, before);
                    printf(
                        "%s: early in %d of %d rounds (%d left the work unfinished); %s; "
                        "the call took %.2f ms, left %.2f ms (medians)\n",
                        proof::conditionName(call, before).c_str(), rate.early, rate.rounds,
                        rate.unfinished, boundOf(rate).c_str(), rate.callMs, rate.leftMs);
                }
            }
            printf(
                "app's fences made after the work, unsignalled after a wait that covered it: "
                "%d of %d\n",
                e.staleMarkers, e.markers);
        }
        std::string seen;
        for (Fault fault : r.seen) {
            seen += (seen.empty() ? "" : ", ") + std::string(proof::faultName(fault));
        }
        printf("faults seen: %s\n", seen.empty() ? "none" : seen.c_str());
        if (r.row != nullptr) {
            printf("known faults: row %s of cmake/driver-faults.txt (%s; measured on Mesa %s)%s\n",
                   r.row->name, r.row->faults, r.row->mesa,
                   r.rowHolds ? "" : ", not this driver's version");
            if (r.rowHolds) {
                printf("  %s\n", r.row->symptom);
            }
        } else {
            printf("known faults: none recorded for this driver\n");
        }
        printf("against the known faults: %s\n", r.rowVerdict.message.c_str());
    }
    if (!r.advice.empty()) {
        printf("advice: %s\n", r.advice.c_str());
    }
    printf("result: %s: %s\n", r.result.c_str(), r.reason.c_str());
    printf("%s: exit %d: %s\n", kTool, r.exit, r.reason.c_str());
}

void printJson(const Report &r, int rounds) {
    auto flag = [](bool value) {
        return value ? "true" : "false";
    };
    printf("{\n  \"schema\": %d,\n  \"tool\": {\"version\": %s, \"abi\": %s},\n", kSchema,
           jsonString(LUMARIX_VERSION).c_str(), jsonString(LUMARIX_ABI_NAME).c_str());
    printf(
        "  \"egl\": {\"platform\": %s, \"vendor\": %s, \"version\": %s, \"client_apis\": %s, "
        "\"fence_sync\": %s, \"entry_points\": {\"eglCreateSyncKHR\": %s, "
        "\"eglClientWaitSyncKHR\": %s, \"eglDestroySyncKHR\": %s}},\n",
        jsonString(r.platform).c_str(), jsonString(r.eglVendor).c_str(),
        jsonString(r.eglVersion).c_str(), jsonString(r.clientApis).c_str(), flag(r.fenceSync),
        flag(r.create), flag(r.wait), flag(r.destroy));
    printf("  \"gl\": {\"renderer\": %s, \"version\": %s, \"mesa\": %s},\n",
           jsonString(r.renderer).c_str(), jsonString(r.glVersion).c_str(),
           r.mesa.empty() ? "null" : jsonString(r.mesa).c_str());
    printf("  \"probe\": %s,\n", r.probed ? flag(r.probe) : "null");
    if (r.proved) {
        const proof::WaitEvidence &e = r.evidence;
        printf(
            "  \"proof\": {\"rounds\": %d, \"signalled_at_creation\": %s, \"draws\": %d, "
            "\"work_ms\": %.3f, \"markers\": %d, \"stale_markers\": %d, \"conditions\": [",
            rounds, flag(e.signalledAtCreation), e.draws, e.workMs, e.markers, e.staleMarkers);
        const char *comma = "";
        for (Call call : {Call::Wait, Call::Finish}) {
            for (Before before : proof::kBefores) {
                const proof::Rate &rate = e.rate(call, before);
                printf(
                    "%s\n    {\"call\": \"%s\", \"before\": \"%s\", \"rounds\": %d, "
                    "\"early\": %d, \"unfinished\": %d, \"rate_bound\": %.4f, "
                    "\"call_ms\": %.3f, \"left_ms\": %.3f}",
                    comma, callName(call), beforeKey(before), rate.rounds, rate.early,
                    rate.unfinished, rateBound(rate), rate.callMs, rate.leftMs);
                comma = ",";
            }
        }
        printf("]},\n  \"faults_seen\": [");
        comma = "";
        for (Fault fault : r.seen) {
            printf("%s\"%s\"", comma, proof::faultName(fault));
            comma = ", ";
        }
        printf("],\n");
        if (r.row != nullptr) {
            printf(
                "  \"known_row\": {\"name\": %s, \"faults\": %s, \"mesa\": %s, \"holds\": %s, "
                "\"symptom\": %s},\n",
                jsonString(r.row->name).c_str(), jsonString(r.row->faults).c_str(),
                jsonString(r.row->mesa).c_str(), flag(r.rowHolds),
                jsonString(r.row->symptom).c_str());
        } else {
            printf("  \"known_row\": null,\n");
        }
        printf("  \"against_known_faults\": {\"agrees\": %s, \"verdict\": %s},\n",
               flag(r.rowVerdict.passed), jsonString(r.rowVerdict.message).c_str());
    } else {
        printf(
            "  \"proof\": null,\n  \"faults_seen\": [],\n  \"known_row\": null,\n"
            "  \"against_known_faults\": null,\n");
    }
    printf("  \"advice\": %s,\n  \"result\": %s,\n  \"exit\": %d,\n  \"reason\": %s\n}\n",
           jsonString(r.advice).c_str(), jsonString(r.result).c_str(), r.exit,
           jsonString(r.reason).c_str());
}

int finish(Report &r, int rounds) {
    alarm(0);
    (jsonOutput ? printJson : printText)(r, rounds);
    fflush(stdout);
    return r.exit;
}

int cannotRun(Report &r, int rounds, const std::string &why, const std::string &result) {
    r.result = result;
    r.reason = why;
    r.exit = kCannotRun;
    return finish(r, rounds);
}

int usage(const char *message) {
    if (message != nullptr) {
        fprintf(stderr, "%s: %s\n", kTool, message);
    }
    fprintf(stderr,
            "usage: %s [--platform surfaceless|x11|wayland|default] [--rounds N | --quick] "
            "[--json] [--step-limit SECONDS]\n",
            kTool);
    return kCannotRun;
}

// A whole number from 1 to most, or 0.
long count(const char *text, long most) {
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0' && value >= 1 && value <= most ? value : 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string platform;
    int rounds = proof::kRateRounds;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--json") {
            jsonOutput = true;
        } else if (arg == "--quick") {
            rounds = proof::kQuickRounds;
        } else if (arg == "--rounds" && value != nullptr && count(value, 1000) > 0) {
            rounds = static_cast<int>(count(value, 1000));
            i++;
        } else if (arg == "--step-limit" && value != nullptr && count(value, 86400) > 0) {
            stepLimit = static_cast<unsigned>(count(value, 86400));
            i++;
        } else if (arg == "--platform" && value != nullptr) {
            platform = value;
            i++;
        } else if (arg == "--help") {
            usage(nullptr);
            return 0;
        } else if (arg == "--version") {
            printf("%s %s (%s)\n", kTool, LUMARIX_VERSION, LUMARIX_ABI_NAME);
            return 0;
        } else {
            return usage(("bad argument '" + arg + "'").c_str());
        }
    }

    Report r;
    step("opening EGL");
    // Surfaceless where the EGL offers it, else its default display.
    const char *clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (platform.empty()) {
        platform =
            hasWord(clientExtensions, "EGL_MESA_platform_surfaceless") ? "surfaceless" : "default";
    }
    r.platform = platform;
    EGLenum eglPlatform = 0;
    if (platform == "surfaceless") {
        eglPlatform = EGL_PLATFORM_SURFACELESS_MESA;
    } else if (platform == "x11") {
        eglPlatform = EGL_PLATFORM_X11_KHR;
    } else if (platform == "wayland") {
        eglPlatform = EGL_PLATFORM_WAYLAND_KHR;
    } else if (platform != "default") {
        return usage(("unknown platform '" + platform + "'").c_str());
    }
    proof::GlContext gl;
    EGLConfig config;
    std::string error;
    // Any surface type: a context current on no surface needs none.
    if (!proof::openGlDisplay(gl, eglPlatform, nullptr, 0, &config, &error)) {
        return cannotRun(r, rounds, "cannot open EGL on " + platform + ": " + error, "cannot-run");
    }
    r.eglVendor = text(eglQueryString(gl.display, EGL_VENDOR));
    r.eglVersion = text(eglQueryString(gl.display, EGL_VERSION));
    r.clientApis = text(eglQueryString(gl.display, EGL_CLIENT_APIS));
    const char *extensions = eglQueryString(gl.display, EGL_EXTENSIONS);
    r.fenceSync = hasWord(extensions, "EGL_KHR_fence_sync");
    r.create = proof::eglProc<PFNEGLCREATESYNCKHRPROC>("eglCreateSyncKHR") != nullptr;
    r.wait = proof::eglProc<PFNEGLCLIENTWAITSYNCKHRPROC>("eglClientWaitSyncKHR") != nullptr;
    r.destroy = proof::eglProc<PFNEGLDESTROYSYNCKHRPROC>("eglDestroySyncKHR") != nullptr;

    step("making a GLES2 context current");
    // On no surface where the EGL allows it, else on a small pbuffer.
    r.surface = "none (a surfaceless context)";
    if (!hasWord(extensions, "EGL_KHR_surfaceless_context")) {
        r.surface = "a 16x16 pbuffer";
        const EGLint pbuffer[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        gl.surface = eglCreatePbufferSurface(gl.display, config, pbuffer);
        if (gl.surface == EGL_NO_SURFACE) {
            return cannotRun(r, rounds,
                             "the EGL has neither surfaceless contexts nor a pbuffer of a GLES2 "
                             "config",
                             "cannot-run");
        }
    }
    if (!proof::makeCurrentForWork(gl, true, 64, 64, &error)) {
        return cannotRun(r, rounds, error, "cannot-run");
    }
    r.renderer = text(reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    r.glVersion = text(reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    r.mesa = proof::mesaVersion();

    step("the library's probe");
    r.probe = IsEglKHRFenceSyncSupported();
    r.probed = true;
    if (!r.fenceSync || !r.create || !r.wait || !r.destroy) {
        r.advice =
            "the library does nothing here: where the app must have the pixels, it reads "
            "them back (glReadPixels), which waits for the work itself";
        std::string why =
            !r.fenceSync ? "EGL_KHR_fence_sync is not offered" : "an entry point of it is missing";
        if (r.probe) {
            why += ", and yet the library's probe says yes: report it";
        }
        return cannotRun(r, rounds, why + ": the wait does nothing on this EGL", "absent");
    }
    if (!r.probe) {
        return cannotRun(r, rounds,
                         "the library's probe says no, though EGL_KHR_fence_sync and its entry "
                         "points are there: report it",
                         "cannot-run");
    }

    step("the wait proof");
    r.evidence = proof::observeWait(gl, callEntry, rounds);
    r.proved = true;
    alarm(0);
    r.seen = proof::faultsSeen(r.evidence);
    r.row = rowFor(r.renderer, r.mesa, &r.rowHolds);
    std::string row;
    if (r.row != nullptr) {
        row = std::string(r.row->name) + ":" + r.row->faults + ":" + r.row->mesa;
    }
    r.rowVerdict = proof::judgeWait(r.evidence, row);
    if (!r.evidence.wrongPixels.empty()) {
        return cannotRun(
            r, rounds,
            "the GL work drew wrong pixels, so its times prove nothing: " + r.evidence.wrongPixels,
            "cannot-run");
    }
    std::string early;
    for (Before before : proof::kBefores) {
        const proof::Rate &rate = r.evidence.rate(Call::Wait, before);
        if (rate.early > 0) {
            early += (early.empty() ? "" : ", ") + std::string(proof::beforeName(before)) + " " +
                     std::to_string(rate.early) + " of " + std::to_string(rate.rounds);
        }
    }
    for (Fault fault : r.seen) {
        r.advice += (r.advice.empty() ? "" : "; ") + std::string(adviceFor(fault));
    }
    if (r.seen.empty()) {
        r.advice = adviceFor(Fault::None);
    }
    if (!early.empty()) {
        r.result = "returns-early";
        r.reason = "the wait returned before the work was done: " + early;
        r.exit = kReturnsEarly;
    } else {
        r.result = "covered";
        r.reason = r.evidence.signalledAtCreation
                       ? "the driver finishes the work inside the draw calls: nothing is left "
                         "for the wait"
                       : "the wait covered the work in every round of every condition";
        r.exit = kCovered;
    }
    return finish(r, rounds);
}
