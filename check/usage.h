// The check tool's command line and exits, each one table: the usage and
// --help print them, and so does docs/check.md (make docs renders it from
// here), so that neither can say another figure.
#ifndef CHECK_USAGE_H
#define CHECK_USAGE_H

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>
#include <vector>

namespace check {

constexpr int kMostRounds = 1000;
constexpr unsigned kStepLimit = 60, kMostStepLimit = 86400;
// --platform's names: the EGL platforms, and the EGL's default display
// (egl 0). The window tests run the tool on every system of
// cmake/platforms.txt by these names.
struct Platform {
    const char *name;
    EGLenum egl;
    const char *what;
};
constexpr Platform kPlatforms[] = {
    {"surfaceless", EGL_PLATFORM_SURFACELESS_MESA, "Mesa's, the default where the EGL offers it"},
    {"x11", EGL_PLATFORM_X11_KHR, "on the server of `DISPLAY`"},
    {"wayland", EGL_PLATFORM_WAYLAND_KHR, "on the server of `WAYLAND_DISPLAY`"},
    {"default", 0,
     "`eglGetDisplay(EGL_DEFAULT_DISPLAY)`, the default where surfaceless is not offered"},
};

struct Option {
    std::string name, value;  // value: its placeholder, empty for a flag
    std::string what;
};
std::vector<Option> options();

// The exits: 64 is sysexits' EX_USAGE; 127 is the loader's, not the tool's.
constexpr int kCovered = 0, kReturnsEarly = 1, kCannotRun = 2, kTooFewRounds = 3, kUsage = 64,
              kNotLoaded = 127;
struct Exit {
    int code;
    std::string result;  // empty where the tool ran no proof
    std::string what;    // what the app does then
};
std::vector<Exit> exits();

// A share as the tool and the docs write it: "4.9 %".
std::string percent(double share);

// "usage: TOOL [--platform ...] ...", one line.
std::string usageLine(const char *tool);
// --help: the usage, the options and the exits.
std::string help(const char *tool);

}  // namespace check

#endif
