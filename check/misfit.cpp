/*
 * Recognises two setups, typical of running under an emulator, in which the process sees files
 * that do not belong together. Each check scans a text file in the format of one under /proc and
 * returns a message for the user, or an empty string when it finds no mismatch or cannot tell. The
 * two share no state and can be called in either order. The tool's main asks about the processor
 * before it starts the supervised EGL work, and refuses to run on a non-empty answer.
 */
#include "misfit.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace check {

namespace {

std::string folderOf(const std::string &path) {
    char real[PATH_MAX];
    // Resolving links first makes two names of one folder compare equal, as where /lib links to
    // /usr/lib. If realpath fails, the path is used as given.
    std::string resolved = realpath(path.c_str(), real) != nullptr ? real : path;
    return resolved.substr(0, resolved.rfind('/'));
}

}  // namespace

std::string cpuinfoMisfit(const char *path) {
#if defined(__arm__) || defined(__aarch64__)
    FILE *file = fopen(path, "r");
    // A file that cannot be opened proves nothing, so it counts as no misfit.
    if (file == nullptr) {
        return "";
    }
    // Every ARM kernel names the architecture; the first line names the
    // processor where it is another's.
    std::string first;
    bool arm = false;
    for (char line[512]; fgets(line, sizeof line, file) != nullptr;) {
        // One matching line anywhere settles it, even after a "model name" line, so the whole file
        // is read before judging.
        arm = arm || strncmp(line, "CPU architecture", 16) == 0;
        if (first.empty() &&
            (strncmp(line, "model name", 10) == 0 || strncmp(line, "vendor_id", 9) == 0)) {
            // "vendor_id\t: AuthenticAMD\n" as "vendor_id: AuthenticAMD".
            for (const char *c = line; *c != '\0' && *c != '\n'; c++) {
                // Looking at c[1] stays in bounds, because *c is not the terminator here.
                if (*c != '\t' && !(*c == ' ' && c[1] == ':')) {
                    first += *c;
                }
            }
        }
    }
    fclose(file);
    if (arm) {
        return "";
    }
    return std::string(path) + " describes no ARM processor" +
           (first.empty() ? "" : " (" + first + ")") +
           ": an emulator gives the tool its host's (qemu-user 7.2 does), and Mesa's LLVM-based "
           "drivers, which pick the code they generate from it, crash; give the tool the device's "
           "/proc/cpuinfo (qemu -L DIR, with DIR/proc/cpuinfo holding it), as docs/check.md "
           "shows under \"On a development machine\"";
#else
    (void)path;
    return "";
#endif
}

std::string loaderMisfit(const char *maps) {
    FILE *file = fopen(maps, "r");
    if (file == nullptr) {
        return "";
    }
    std::string loader, libc;
    for (char line[1024]; fgets(line, sizeof line, file) != nullptr;) {
        // The path is the last field of a maps line, so it starts at the first slash; anonymous
        // mappings and names such as [heap] have none.
        const char *path = strchr(line, '/');
        if (path == nullptr) {
            continue;
        }
        std::string name(path, strcspn(path, "\n"));
        std::string base = name.substr(name.rfind('/') + 1);
        // A file is mapped in several segments, one line each; the first is kept. Both
        // "ld-2.31.so" and "ld-linux-armhf.so.3" match.
        if (loader.empty() && base.compare(0, 3, "ld-") == 0 &&
            base.find(".so") != std::string::npos) {
            loader = name;
        } else if (libc.empty() && base == "libc.so.6") {
            libc = name;
        }
    }
    fclose(file);
    // Without both files there is nothing to compare, as in a static program or with a C library
    // of another name.
    if (loader.empty() || libc.empty() || folderOf(loader) == folderOf(libc)) {
        return "";
    }
    return "the loader (" + loader + ") and the C library (" + libc +
           ") are of two installs: an emulator's sysroot (qemu-arm -L /usr/arm-linux-gnueabihf, "
           "say) "
           "gives its own loader to the system's libraries; run it without -L, or with -L of a "
           "folder that holds only proc/cpuinfo (docs/check.md, \"On a development machine\")";
}

}  // namespace check
