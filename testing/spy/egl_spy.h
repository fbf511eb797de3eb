// A spy on the library's fences over the real EGL: eglGetProcAddress of its
// own, found before libEGL's (linked into a program that exports it, or
// preloaded), hands the library wrappers of the three EGL_KHR_fence_sync
// entry points that count and check each call, then call the real one.
// Nobody else's calls are touched: the wrappers go only to a caller inside
// the library (LUMARIX_LIBRARY_FILE, its file name, from the build).
#ifndef EGL_SPY_H
#define EGL_SPY_H

#include <string>

namespace spy {

struct Fences {
    long created = 0, failedCreates = 0, waits = 0, failedWaits = 0, destroyed = 0;
    long live = 0;  // created and not yet destroyed
};

// The library's fence calls so far.
Fences libraryFences();
// What went wrong so far, a line each: a wait without the flush bit or with
// a time limit, a failed wait, a destroy of a sync the library did not
// create; empty when nothing did. Syncs still live are counted, not faults.
std::string libraryFaults();

}  // namespace spy

#endif
