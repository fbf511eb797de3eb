/*
 * Builds the tool's option and exit texts as tables of strings, made afresh on each call from the
 * constants of usage.h and the proof's round counts. help() puts usageLine() first and then walks
 * options() and exits(), so a row added to either table shows in --help with no further change.
 * usageLine() takes just the platform names from a table; its flags are written out by hand. No
 * state is kept between calls, and nothing here parses arguments or ends the process.
 */
#include "usage.h"

#include "text.h"
#include "wait_proof.h"

namespace check {

using proof::format;
using proof::joined;

// The share is a fraction, not a percentage: 0.0123 becomes 1.23 and prints as "1.2 %". With one
// decimal, a share below 0.0005 prints as "0.0 %".
std::string percent(double share) { return format("%.1f %%", 100 * share); }

// The rows' order is the order in which help() prints them. A new flag that belongs in the
// one-line usage must be added to usageLine() too; `--version` and `--help` are listed here alone.
std::vector<Option> options() {
    std::vector<std::string> platforms;
    for (const Platform &platform : kPlatforms) {
        // The first operand must be a std::string, as two C strings cannot be added. The x11 row
        // becomes "`x11` (on the server of `DISPLAY`)"; the backticks reach the --help text as
        // they are.
        platforms.push_back(std::string("`") + platform.name + "` (" + platform.what + ")");
    }
    return {
        {"--platform", "NAME", "the EGL platform: " + joined(platforms, ", ")},
        {"--quick", "", std::to_string(proof::kQuickRounds) + " rounds of each condition"},
        {"--rounds", "N",
         "N rounds of each condition, 1 to " + std::to_string(kMostRounds) + " (" +
             std::to_string(proof::kRateRounds) + " without either)"},
        {"--timing", "", "judge by timing even where the witness could"},
        {"--seed", "N",
         "shuffle the rounds with the seed N (0 to 4294967295), as a run that printed it did; "
         "without it, a new seed each run"},
        {"--json", "", "the report as JSON"},
        {"--plot", "FILE.svg",
         "a picture of the rounds, a panel for each condition, written to FILE.svg (docs/check.md "
         "shows how to read it)"},
        {"--step-limit", "SECONDS",
         "how long one step may take before the tool gives up, saying which step, 1 to " +
             std::to_string(kMostStepLimit) + " (" + std::to_string(kStepLimit) + ")"},
        {"--version", "", "the tool's version (as JSON with `--json`)"},
        {"--help", "", "the usage, the options and the exits"},
    };
}

// A code can stand for several results: 1 is both returns-early and stale-status, and 2 is
// cannot-tell, absent or cannot-run, so a caller that must tell them apart needs the result word.
// Rows with an empty result are the exits at which no proof ran.
std::vector<Exit> exits() {
    // A count of rounds as text, not a share: the number a run without `--quick` or `--rounds`
    // does of each condition.
    std::string rate = std::to_string(proof::kRateRounds);
    return {
        {kCovered, "covered",
         "No round of the wait returned early, in " + rate +
             " or more rounds of each condition (the rate is below " +
             percent(proof::upperBoundOfNone(proof::kRateRounds)) +
             " at 95 %) and on long work, with its witnesses agreeing; or the driver finished the "
             "work inside the draw calls and nothing was left. The app may rely on "
             "`FilterStack.nativeEglSetFenceAndWait()`. Where `glFinish`'s own rounds returned "
             "early, the reason says so: the app does not rely on `glFinish` there."},
        {kReturnsEarly, "returns-early",
         "The wait returned before the work was done in some round; the line names the "
         "conditions. Where the app must have the pixels, it reads them back (`glReadPixels`), "
         "which waits for the work itself. `glFinish` is no remedy where its rows show early "
         "rounds too. Send the report (`--json`) with the device's name."},
        {kReturnsEarly, "stale-status",
         "The wait covered the work, but an app's own fence made after the work read unsignalled "
         "after it: the app waits on its fences, never polls their status."},
        {kCannotRun, "cannot-tell",
         "The witnesses disagree, or timing judged with a `glFinish` that does not wait: the run "
         "shows nothing an app may rely on, either way. The lines above the result name the "
         "witnesses and what each showed. Run it again with the device idle, and send the "
         "report (`--json`)."},
        {kCannotRun, "absent",
         "The EGL does not offer `EGL_KHR_fence_sync`, or lacks an entry point of it: the "
         "library's call does nothing there. The app reads back what it must have."},
        {kCannotRun, "cannot-run",
         "EGL or GL would not open, an entry point the proof needs is missing, the work drew "
         "wrong pixels, the probe disagreed with the EGL, the driver crashed (the signal and the "
         "step named), or a step did not end within the step limit: the reason names it."},
        {kTooFewRounds, "too-few-rounds",
         "No round returned early, but there were too few to rely on: `--quick`, or `--rounds` "
         "below " +
             rate +
             " (run it without them), or, in a full run, a condition whose rounds mostly found "
             "the work done before the call (run it again with the device idle); the advice says "
             "which."},
        {kUsage, "",
         "A usage error: an unknown option, a value out of range, an option given twice, or "
         "`--quick` with `--rounds` (one choice: `--quick` is `--rounds " +
             std::to_string(proof::kQuickRounds) + "`). Nothing ran."},
        {kNotLoaded, "",
         "The loader found no `libjni_lumarix_eglfence.so` (or another library the tool needs): "
         "`LD_LIBRARY_PATH` does not name the archive's `lib/`."},
    };
}

// The tool's name goes in as given and must not be null, since it is appended to a std::string.
// `--rounds` and `--quick` share one bracket because giving both is a usage error.
std::string usageLine(const char *tool) {
    std::vector<std::string> platforms;
    for (const Platform &platform : kPlatforms) {
        platforms.push_back(platform.name);
    }
    return std::string("usage: ") + tool + " [--platform " + joined(platforms, "|") +
           "] [--rounds N | --quick] [--timing] [--seed N] [--json] [--plot FILE.svg] "
           "[--step-limit SECONDS]";
}

std::string help(const char *tool) {
    std::string text = usageLine(tool) + "\n\noptions:\n";
    for (const Option &option : options()) {
        // A flag's empty value drops the separating blank as well, so the heads read "  --quick"
        // and "  --rounds N", each with its text indented on the next line.
        text += "  " + option.name + (option.value.empty() ? "" : " " + option.value) + "\n      " +
                option.what + "\n";
    }
    text += "\nexits:\n";
    for (const Exit &exit : exits()) {
        // The same layout for exits: "  0 covered" with a result, "  64" without one.
        text += "  " + std::to_string(exit.code) + (exit.result.empty() ? "" : " " + exit.result) +
                "\n      " + exit.what + "\n";
    }
    return text;
}

}  // namespace check
