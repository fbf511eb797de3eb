// What keeps a driver from running here that the tool can tell without it:
// an emulator that gives the program another processor's /proc/cpuinfo, or a
// loader of another C library than the one it loads. docs/check.md ("On a
// development machine") gives the commands that work.
#ifndef CHECK_MISFIT_H
#define CHECK_MISFIT_H

#include <string>

namespace check {

// On ARM, where /proc/cpuinfo describes no ARM processor (qemu-user 7.2
// passes its host's), why the run cannot be trusted to start: Mesa's
// LLVM-based drivers pick the code they generate from it, and crash. Empty
// where it does, and on other processors.
std::string cpuinfoMisfit(const char *path = "/proc/cpuinfo");

// Where the process's loader and its C library are glibc's of two folders
// (an emulator's sysroot, -L, gives its own loader to the system's
// libraries), what that is; empty otherwise. It explains a crash at the
// start (a crash, or a hang), and refuses nothing.
std::string loaderMisfit(const char *maps = "/proc/self/maps");

}  // namespace check

#endif
