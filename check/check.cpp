// lumarix-eglfence-check: on the device, what its EGL driver does with the
// library's wait. Opens the device's EGL, makes a GL context current, calls
// the shipped library through its exports as the app would, runs the wait
// proof, and names the known faults that match. The driver's work runs in a
// process of its own (supervisor.h), so that the tool always ends with its
// result. docs/check.md says what each line and exit means, and the JSON
// schema.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com_velmar_lumarix_photoeditor_FilterStack.h"
#include "gl_work.h"
#include "lumarix_eglfence.h"
#include "misfit.h"
#include "plot.h"
#include "report.h"
#include "supervisor.h"
#include "wait_proof.h"

namespace {

using namespace check;

constexpr const char kTool[] = "lumarix-eglfence-check";

struct Options {
    std::string platform, plot;
    int rounds = proof::kRateRounds;
    bool quick = false, byTiming = false, json = false, version = false;
    unsigned stepLimit = kStepLimit;
    bool seedGiven = false;
    unsigned seed = 0;
};

std::string text(const char *value) { return value != nullptr ? value : ""; }

bool hasWord(const char *list, const char *word) {
    std::string padded = " " + text(list) + " ";
    return padded.find(std::string(" ") + word + " ") != std::string::npos;
}

int usage(const std::string &message) {
    if (message.empty()) {
        printf("%s", help(kTool).c_str());
        return 0;
    }
    fprintf(stderr, "%s: %s\n%s\n", kTool, message.c_str(), usageLine(kTool).c_str());
    return kUsage;
}

// A whole number from least to most, written in digits alone, or -1.
long long count(const char *value, long long least, long long most) {
    char *stop = nullptr;
    long long number = strtoll(value, &stop, 10);
    return *value >= '0' && *value <= '9' && *stop == '\0' && number >= least && number <= most
               ? number
               : -1;
}

// The option's value, checked: empty where it is right, else the usage
// error.
std::string takeValue(const std::string &option, const char *value, Options &o) {
    if (option == "--rounds") {
        o.rounds = static_cast<int>(count(value, 1, kMostRounds));
        return o.rounds > 0
                   ? ""
                   : "--rounds takes 1 to " + std::to_string(kMostRounds) + ", not '" + value + "'";
    }
    if (option == "--step-limit") {
        long long seconds = count(value, 1, kMostStepLimit);
        o.stepLimit = static_cast<unsigned>(seconds);
        return seconds > 0 ? ""
                           : "--step-limit takes 1 to " + std::to_string(kMostStepLimit) +
                                 " seconds, not '" + value + "'";
    }
    if (option == "--plot") {
        o.plot = value;
        return o.plot.empty() ? "--plot takes a file's name, not ''" : "";
    }
    if (option == "--seed") {
        long long seed = count(value, 0, 4294967295LL);
        o.seed = static_cast<unsigned>(seed);
        o.seedGiven = true;
        return seed >= 0 ? "" : std::string("--seed takes 0 to 4294967295, not '") + value + "'";
    }
    o.platform = value;
    for (const Platform &known : kPlatforms) {
        if (o.platform == known.name) {
            return "";
        }
    }
    return "unknown platform '" + o.platform + "'";
}

// -1 to run; else the exit, having printed what was asked or the usage.
int parse(int argc, char **argv, Options &o) {
    std::string given = " ";
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (given.find(" " + arg + " ") != std::string::npos) {
            return usage(arg + " is given twice");
        }
        given += arg + " ";
        if (arg == "--json" || arg == "--quick" || arg == "--timing" || arg == "--version") {
            (arg == "--json"     ? o.json
             : arg == "--quick"  ? o.quick
             : arg == "--timing" ? o.byTiming
                                 : o.version) = true;
        } else if (arg == "--rounds" || arg == "--step-limit" || arg == "--platform" ||
                   arg == "--seed" || arg == "--plot") {
            if (i + 1 >= argc) {
                return usage(arg + " needs a value");
            }
            std::string wrong = takeValue(arg, argv[++i], o);
            if (!wrong.empty()) {
                return usage(wrong);
            }
        } else if (arg == "--help") {
            return usage("");
        } else {
            return usage("unknown option '" + arg + "'");
        }
    }
    if (o.quick && given.find(" --rounds ") != std::string::npos) {
        return usage("--quick and --rounds are one choice: --quick is --rounds " +
                     std::to_string(proof::kQuickRounds));
    }
    o.rounds = o.quick ? proof::kQuickRounds : o.rounds;
    if (o.version) {
        Rendered tool = renderTool();
        printf("%s\n", o.json ? ("{\"schema\": " + std::to_string(kSchema) +
                                 ", \"tool\": " + tool.json + "}")
                                    .c_str()
                              : tool.lines[0].c_str());
        return 0;
    }
    return -1;
}

// ---- The steps, in the child: each fills the report and sends it.

struct Run {
    Options options;
    Report report;
    proof::GlContext gl;
    EGLConfig config = nullptr;
};

// The entry as the JVM calls it. The library touches neither the JNIEnv nor
// the receiver (the suite shows it with ones that trap), so a bare program
// may pass none.
void callEntry() {
    sendStep("the library's wait");
    Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(nullptr, nullptr);
    sendStep("the wait proof's rounds");
}

// A driver's string as the report keeps it, noting one that is not UTF-8.
std::string driverString(Report &r, const char *name, const char *value) {
    std::string kept = text(value);
    if (!validUtf8(kept)) {
        r.notUtf8.push_back(name);
    }
    return kept;
}

bool openEgl(Run &run) {
    Report &r = run.report;
    sendStep("opening EGL");
    // Surfaceless where the EGL offers it, else its default display.
    const char *clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    r.platform = !run.options.platform.empty()                                ? run.options.platform
                 : hasWord(clientExtensions, "EGL_MESA_platform_surfaceless") ? "surfaceless"
                                                                              : "default";
    sendRendered({{"EGL platform: " + r.platform}, nullptr, ""});
    EGLenum platform = 0;
    for (const Platform &known : kPlatforms) {
        if (r.platform == known.name) {
            platform = known.egl;
        }
    }
    std::string error;
    // Any surface type: a context current on no surface needs none.
    if (!proof::openGlDisplay(run.gl, platform, nullptr, 0, &run.config, &error)) {
        sendRendered(renderEgl(r, false));
        sendEnd("cannot-run", "cannot open EGL on " + r.platform + ": " + error, kCannotRun);
        return false;
    }
    const char *extensions = eglQueryString(run.gl.display, EGL_EXTENSIONS);
    // On no surface where the EGL allows it, else on a small pbuffer.
    r.surface = hasWord(extensions, "EGL_KHR_surfaceless_context") ? "none (a surfaceless context)"
                                                                   : "a 16x16 pbuffer";
    r.vendor = driverString(r, "EGL_VENDOR", eglQueryString(run.gl.display, EGL_VENDOR));
    r.version = driverString(r, "EGL_VERSION", eglQueryString(run.gl.display, EGL_VERSION));
    r.apis = driverString(r, "EGL_CLIENT_APIS", eglQueryString(run.gl.display, EGL_CLIENT_APIS));
    r.fenceSync = hasWord(extensions, "EGL_KHR_fence_sync");
    for (int i = 0; i < 4; i++) {
        r.found[i] = eglGetProcAddress(kEntryPoints[i]) != nullptr;
    }
    sendRendered(renderEgl(r, true));
    return true;
}

bool makeCurrent(Run &run) {
    Report &r = run.report;
    sendStep("making a GL context current");
    if (r.surface != "none (a surfaceless context)") {
        const EGLint pbuffer[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        run.gl.surface = eglCreatePbufferSurface(run.gl.display, run.config, pbuffer);
        if (run.gl.surface == EGL_NO_SURFACE) {
            sendEnd("cannot-run",
                    "the EGL has neither surfaceless contexts nor a pbuffer of a GLES config",
                    kCannotRun);
            return false;
        }
    }
    std::string error;
    if (!proof::makeCurrentForWork(run.gl, true, 64, 64, &error)) {
        sendEnd("cannot-run", error, kCannotRun);
        return false;
    }
    r.renderer =
        driverString(r, "GL_RENDERER", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    r.glVersion =
        driverString(r, "GL_VERSION", reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    r.mesa = proof::mesaVersion();
    sendRendered(renderGl(r));
    return true;
}

bool probe(Run &run) {
    Report &r = run.report;
    sendStep("the library's probe");
    r.probe = IsEglKHRFenceSyncSupported();
    sendRendered(renderProbe(r));
    if (!r.fenceSync || !r.found[0] || !r.found[1] || !r.found[2]) {
        sendRendered(renderAdvice(
            "the library does nothing here: where the app must have the pixels, it reads them "
            "back (glReadPixels), which waits for the work itself"));
        std::string why =
            !r.fenceSync ? "EGL_KHR_fence_sync is not offered" : "an entry point of it is missing";
        sendEnd("absent",
                why + (r.probe ? ", and yet the library's probe says yes: report it" : "") +
                    ": the wait does nothing on this EGL",
                kCannotRun);
        return false;
    }
    if (!r.probe) {
        sendEnd("cannot-run",
                "the library's probe says no, though EGL_KHR_fence_sync and its entry points are "
                "there: report it",
                kCannotRun);
        return false;
    }
    if (!r.found[3]) {
        sendEnd("cannot-run",
                "no eglGetSyncAttribKHR, with which the proof reads a fence's status: the wait "
                "cannot be judged here",
                kCannotRun);
        return false;
    }
    return true;
}

// The picture written whole or not at all: to a file beside it, renamed.
Rendered writePlot(const std::string &file, const std::string &svg) {
    std::string partial = file + ".partial";
    FILE *out = fopen(partial.c_str(), "w");
    bool written = out != nullptr && fwrite(svg.data(), 1, svg.size(), out) == svg.size();
    written = (out != nullptr && fclose(out) == 0) && written;
    std::string error = written ? "" : strerror(errno);
    if (written && rename(partial.c_str(), file.c_str()) != 0) {
        error = strerror(errno);
    }
    if (!error.empty()) {
        remove(partial.c_str());
    }
    return renderPlot(file, error);
}

void proveWait(Run &run) {
    Report &r = run.report;
    r.rounds = run.options.rounds;
    r.seed = run.options.seedGiven ? run.options.seed : proof::newSeed();
    sendRendered(renderSeed(r));
    sendStep("the wait proof");
    r.evidence = proof::observeWait(run.gl, callEntry, r.rounds, run.options.byTiming, r.seed);
    sendStep("judging the rounds");
    sendRendered(renderProof(r));
    r.seen = proof::faultsSeen(r.evidence);
    sendRendered(renderFaultsSeen(r));
    r.rows = proof::knownRowsFor(r.evidence);
    sendRendered(renderKnownRows(r));
    r.against = proof::judgeWait(r.evidence);
    sendRendered(renderAgainst(r));
    if (!r.evidence.wrongPixels.empty()) {
        sendEnd(
            "cannot-run",
            "the GL work drew wrong pixels, so the rounds prove nothing: " + r.evidence.wrongPixels,
            kCannotRun);
        return;
    }
    Ending ending = endingOf(r);
    sendRendered(renderAdvice(ending.advice));
    if (!run.options.plot.empty()) {
        sendRendered(writePlot(run.options.plot, plotSvg(r, ending.result)));
    }
    sendEnd(ending.result, ending.reason, ending.exit);
}

// The driver's own end, bounded like any step: one that hangs or crashes
// there is reported after the result.
void tearDown(Run &run) {
    sendStep("tearing down EGL");
    proof::GlContext &gl = run.gl;
    if (gl.display != EGL_NO_DISPLAY) {
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gl.surface != EGL_NO_SURFACE) {
            eglDestroySurface(gl.display, gl.surface);
        }
        if (gl.context != EGL_NO_CONTEXT) {
            eglDestroyContext(gl.display, gl.context);
        }
        eglTerminate(gl.display);
    }
    eglReleaseThread();
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    int exit = parse(argc, argv, options);
    if (exit >= 0) {
        return exit;
    }
    std::string misfit = cpuinfoMisfit();
    if (!misfit.empty()) {
        return refuse(options.json, misfit);
    }
    // Mesa's shader cache is left alone: what one run compiled on a CPU it
    // was told wrong would crash the next (set MESA_SHADER_CACHE_DISABLE=false
    // to use it).
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return supervise(options.json, options.stepLimit, [&options] {
        Run run;
        run.options = options;
        sendRendered(renderTool());
        if (openEgl(run) && makeCurrent(run) && probe(run)) {
            proveWait(run);
        }
        tearDown(run);
    });
}
