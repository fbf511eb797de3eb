/*
 * Stands in front of the real eglGetProcAddress and eglQueryString, and passes both on to the next
 * definition in the link order. When the caller's code lies in the library, the three fence
 * functions come back as wrappers, which call the real ones and keep counts, live syncs and faults
 * under one mutex. The tallies can be read in the process through libraryFences and libraryFaults,
 * and are printed when it ends. Environment variables can make a wait return early or hang, or
 * hide extensions.
 */
#include "egl_spy.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

using GetProcAddress = __eglMustCastToProperFunctionPointerType (*)(const char *);

// Guards the counts, the live syncs and the faults. It is not recursive, and the wrappers let go
// of it before calling the driver, so that a blocked wait does not stop the fence calls of other
// threads.
std::mutex mutex;
spy::Fences fences;
std::set<EGLSyncKHR> liveSyncs;
std::map<std::string, long> faults;  // what went wrong, and how often
// Set in eglGetProcAddress before the matching wrapper is handed out, so a wrapper never runs with
// its pointer still null.
PFNEGLCREATESYNCKHRPROC realCreate;
PFNEGLCLIENTWAITSYNCKHRPROC realWait;
PFNEGLDESTROYSYNCKHRPROC realDestroy;

// The caller must hold the mutex; locking here again would deadlock.
void fault(const std::string &what) { faults[what]++; }

// Call with the mutex held. One line for each distinct fault: "a wait failed" seen three times
// gives "a wait failed (3 times)".
std::string faultLines() {
    std::string lines;
    for (const auto &[what, times] : faults) {
        lines += what + (times > 1 ? " (" + std::to_string(times) + " times)" : "") + "\n";
    }
    return lines;
}

EGLSyncKHR EGLAPIENTRY spyCreate(EGLDisplay display, EGLenum type, const EGLint *attribs) {
    EGLSyncKHR sync = realCreate(display, type, attribs);
    std::lock_guard<std::mutex> lock(mutex);
    // A failed create has no sync to destroy, so it is counted apart and stays out of the live
    // set.
    if (sync == EGL_NO_SYNC_KHR) {
        fences.failedCreates++;
    } else {
        fences.created++;
        liveSyncs.insert(sync);
    }
    return sync;
}

// A whole number in the environment variable NAME, 0 where unset.
long environmentNumber(const char *name) {
    // Text that does not start with a number also gives 0, which leaves the decoy off.
    const char *value = getenv(name);
    return value != nullptr ? strtol(value, nullptr, 10) : 0;
}

// LUMARIX_SPY_EARLY_EVERY=N: every Nth wait answers EGL_CONDITION_SATISFIED_KHR
// at once, with no wait, as a driver that returns early now and then: a
// decoy for the wait proof, which must see it.
long earlyEvery() {
    static const long every = environmentNumber("LUMARIX_SPY_EARLY_EVERY");
    return every;
}

EGLint EGLAPIENTRY spyWait(EGLDisplay display, EGLSyncKHR sync, EGLint flags, EGLTimeKHR timeout) {
    bool early;
    long wait;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // waits goes up only once a wait is over, so this one's number is waits + 1. With N=3 and
        // waits made one after another, the third and sixth return early. The test for > 0 also
        // keeps the modulo from dividing by zero.
        early = earlyEvery() > 0 && (fences.waits + 1) % earlyEvery() == 0;
        wait = fences.waits + 1;
    }
    // LUMARIX_SPY_HANG_WAIT=N: the Nth wait never returns, as a driver's
    // that never signals: a decoy for the watchdogs.
    static const long hang = environmentNumber("LUMARIX_SPY_HANG_WAIT");
    // pause returns after a signal handler has run, hence the loop. The mutex is not held here.
    while (hang > 0 && wait == hang) {
        pause();
    }
    EGLint status = early ? EGL_CONDITION_SATISFIED_KHR : realWait(display, sync, flags, timeout);
    std::lock_guard<std::mutex> lock(mutex);
    fences.waits++;
    // Compared for equality, so a further flag beside the flush bit is a fault too. These checks
    // follow the wait, so one that hangs records nothing.
    if (flags != EGL_SYNC_FLUSH_COMMANDS_BIT_KHR) {
        fault("a wait with flags " + std::to_string(flags) + ", not the flush bit alone");
    }
    if (timeout != EGL_FOREVER_KHR) {
        char text[64];
        snprintf(text, sizeof text, "a wait with a time-out of %" PRIu64 " ns", timeout);
        fault(text);
    }
    if (status == EGL_FALSE) {
        fences.failedWaits++;
        fault("a wait failed");
    }
    return status;
}

EGLBoolean EGLAPIENTRY spyDestroy(EGLDisplay display, EGLSyncKHR sync) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Erased before the real destroy: once that returns, the driver may give the same handle
        // to another thread's create, and a later erase would drop the new sync from the set.
        if (liveSyncs.erase(sync) == 0) {
            fault("a destroy of a sync the library did not create, or destroyed already");
        } else {
            fences.destroyed++;
        }
    }
    // Passed on even after a fault, so the caller gets the driver's own answer.
    return realDestroy(display, sync);
}

// dladdr names the loaded object that holds the address; the library's file name may stand
// anywhere in that path.
bool calledFromTheLibrary(void *address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
           strstr(info.dli_fname, LUMARIX_LIBRARY_FILE) != nullptr;
}

// Where the library made fence calls, what they came to, when the process
// ends: the JVM's runs read it (jogl tests).
struct Report {
    // report is defined after the state it reads, and statics are destroyed in reverse order, so
    // the mutex, the set and the map still exist here.
    ~Report() {
        std::lock_guard<std::mutex> lock(mutex);
        // A process in which the library made no fence prints nothing.
        if (fences.created + fences.failedCreates == 0) {
            return;
        }
        printf(
            "egl spy: the library created %ld syncs (%ld creates failed), waited %ld times, "
            "destroyed %ld; %ld left\n",
            fences.created, fences.failedCreates, fences.waits, fences.destroyed,
            static_cast<long>(liveSyncs.size()));
        std::string lines = faultLines();
        for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos;
             start = end + 1) {
            printf("FAIL: egl spy: %s\n", lines.substr(start, end - start).c_str());
        }
        if (!liveSyncs.empty()) {
            printf("FAIL: egl spy: %zu syncs never destroyed\n", liveSyncs.size());
        }
        // One wait is expected for each sync created: 3 syncs and 2 waits fail here even if all 3
        // were destroyed.
        if (fences.waits != fences.created) {
            printf("FAIL: egl spy: the library waited %ld times on its %ld syncs\n", fences.waits,
                   fences.created);
        }
        fflush(stdout);
    }
} report;

}  // namespace

extern "C" __attribute__((visibility("default"))) __eglMustCastToProperFunctionPointerType
eglGetProcAddress(const char *name) {
    // RTLD_NEXT skips this definition; a plain lookup could find it again and recurse without end.
    static auto real = reinterpret_cast<GetProcAddress>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    __eglMustCastToProperFunctionPointerType function = real(name);
    // The return address must be taken here, in the exported function itself, to point into the
    // caller. A null result goes back as it is, so a function the driver lacks still looks absent
    // to the library.
    if (function == nullptr || !calledFromTheLibrary(__builtin_return_address(0))) {
        return function;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (strcmp(name, "eglCreateSyncKHR") == 0) {
        realCreate = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyCreate);
    }
    if (strcmp(name, "eglClientWaitSyncKHR") == 0) {
        realWait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyWait);
    }
    if (strcmp(name, "eglDestroySyncKHR") == 0) {
        realDestroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyDestroy);
    }
    return function;
}

// LUMARIX_SPY_HIDE_EXTENSIONS="NAME...": a display's extensions without
// those, to every caller, as an EGL that does not offer them
// (EGL_KHR_fence_sync, say): a decoy for what is told of their absence.
// Otherwise the real answer.
extern "C" __attribute__((visibility("default"))) const char *eglQueryString(EGLDisplay display,
                                                                             EGLint name) {
    using QueryString = const char *(*)(EGLDisplay, EGLint);
    static auto real = reinterpret_cast<QueryString>(dlsym(RTLD_NEXT, "eglQueryString"));
    static const char *hidden = getenv("LUMARIX_SPY_HIDE_EXTENSIONS");
    const char *answer = real(display, name);
    if (hidden == nullptr || answer == nullptr || display == EGL_NO_DISPLAY ||
        name != EGL_EXTENSIONS) {
        return answer;
    }
    // The caller gets a pointer into this string, so it must outlive the call. One for each thread
    // keeps threads from overwriting one another; the same thread's next filtered query replaces
    // the text.
    static thread_local std::string without;
    without.clear();
    // The spaces around the hidden list and around each word make only whole names match: hiding
    // "EGL_KHR_fence_sync" leaves a longer name that begins with it.
    std::string all = answer, hide = std::string(" ") + hidden + " ";
    for (size_t start = 0, end; start < all.size(); start = end + 1) {
        // After the last word find gives npos, which min cuts to the length, so the loop ends
        // there.
        end = std::min(all.find(' ', start), all.size());
        std::string word = all.substr(start, end - start);
        if (!word.empty() && hide.find(" " + word + " ") == std::string::npos) {
            without += (without.empty() ? "" : " ") + word;
        }
    }
    return without.c_str();
}

namespace spy {

Fences libraryFences() {
    std::lock_guard<std::mutex> lock(mutex);
    Fences now = fences;
    // live is worked out from the set at each call; the wrappers do not keep it up to date in
    // fences.
    now.live = static_cast<long>(liveSyncs.size());
    return now;
}

std::string libraryFaults() {
    std::lock_guard<std::mutex> lock(mutex);
    return faultLines();
}

}  // namespace spy
