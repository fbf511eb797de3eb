/*
 * Answers EGL calls from a script that a test installs, and notes what the caller did for the test
 * to read back. scriptEgl() starts a run by replacing the script and emptying the record and
 * counters. The sync functions have internal linkage, so callers reach them only through the
 * pointers eglGetProcAddress() hands out. One mutex guards the record, the counters and the set of
 * live handles, while a separate gate can park callers inside eglQueryString().
 */
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "fake_platform.h"

namespace fake {
namespace {

std::mutex mutex;
EglScript script;
std::vector<EglCall> calls;
EglCounters counters;
std::unordered_set<uintptr_t> liveSyncs;
// Raised before use, so the first handle is 0x5010. scriptEgl() does not rewind it, so a handle
// left from an earlier script never equals a new one.
uintptr_t nextSync = 0x5000;
uintptr_t nextDisplay = 0xd000;
// Per thread, as EGL keeps its error: a failure on one thread is not seen by eglGetError() on
// another.
thread_local EGLint lastError = EGL_SUCCESS;

// The query gate has a lock of its own, so that a held caller blocks no
// other EGL call.
std::mutex gateMutex;
std::condition_variable gateChanged;
bool queryHeld = false, queryReleased = false;

void passQueryGate() {
    std::unique_lock<std::mutex> lock(gateMutex);
    queryHeld = true;
    // Both sides of the gate wait on this one condition variable, hence notify_all. The wait below
    // gives up gateMutex, which lets releaseQuery() in; if the release came first, the predicate
    // already holds and the caller passes straight through.
    gateChanged.notify_all();
    gateChanged.wait(lock, [] { return queryReleased; });
}

// The caller must hold mutex, which is not recursive, so it cannot be taken again here.
void record(const EglCall &call) {
    if (script.record) {
        calls.push_back(call);
    }
}

EGLSyncKHR EGLAPIENTRY createSync(EGLDisplay display, EGLenum type, const EGLint *attribs) {
    std::lock_guard<std::mutex> lock(mutex);
    EGLSyncKHR sync = EGL_NO_SYNC_KHR;
    // A missing display wins over createFails. Failed creations are recorded too, with
    // EGL_NO_SYNC_KHR as their sync.
    if (display == EGL_NO_DISPLAY) {
        lastError = EGL_BAD_DISPLAY;
    } else if (script.createFails) {
        lastError = EGL_BAD_MATCH;
    } else {
        nextSync += 0x10;
        sync = reinterpret_cast<EGLSyncKHR>(nextSync);
        liveSyncs.insert(nextSync);
        counters.created++;
        counters.live++;
    }
    EglCall call(EglFn::CreateSync, display);
    call.type = type;
    call.attribs = attribs;
    call.sync = sync;
    record(call);
    return sync;
}

EGLint EGLAPIENTRY clientWaitSync(EGLDisplay display, EGLSyncKHR sync, EGLint flags,
                                  EGLTimeKHR timeout) {
    std::lock_guard<std::mutex> lock(mutex);
    counters.waits++;
    EGLint status = script.waitStatus;
    // The count is raised first, so with 3 the waits 3, 6 and 9 fail. The zero test must precede
    // the remainder, which would otherwise divide by zero.
    if (script.failEveryNthWait != 0 && counters.waits % script.failEveryNthWait == 0) {
        status = EGL_FALSE;
    }
    if (status == EGL_FALSE) {
        counters.failedWaits++;
        lastError = script.waitError;
    }
    EglCall call(EglFn::ClientWaitSync, display);
    call.sync = sync;
    call.flags = flags;
    call.timeout = timeout;
    call.result = status;
    record(call);
    return status;
}

EGLBoolean EGLAPIENTRY destroySync(EGLDisplay display, EGLSyncKHR sync) {
    std::lock_guard<std::mutex> lock(mutex);
    // Erasing yields 1 only for a live handle, so a second destroy counts as unknown and live
    // cannot drop below zero.
    if (liveSyncs.erase(reinterpret_cast<uintptr_t>(sync)) == 1) {
        counters.destroyed++;
        counters.live--;
    } else {
        counters.unknownDestroys++;
    }
    EglCall call(EglFn::DestroySync, display);
    call.sync = sync;
    record(call);
    return script.destroyResult;
}

}  // namespace

void scriptEgl(const EglScript &next) {
    std::lock_guard<std::mutex> lock(mutex);
    script = next;
    calls.clear();
    counters = EglCounters{};
    liveSyncs.clear();
    // Taken while mutex is held; no other function here holds both locks, so the order cannot
    // deadlock.
    std::lock_guard<std::mutex> gate(gateMutex);
    queryHeld = queryReleased = false;
}

void waitForHeldQuery() {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateChanged.wait(lock, [] { return queryHeld; });
}

void releaseQuery() {
    std::lock_guard<std::mutex> lock(gateMutex);
    queryReleased = true;
    gateChanged.notify_all();
}

std::vector<EglCall> eglCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

EglCounters eglCounters() {
    std::lock_guard<std::mutex> lock(mutex);
    return counters;
}

}  // namespace fake

using namespace fake;

EGLDisplay EGLAPIENTRY eglGetCurrentDisplay(void) {
    std::lock_guard<std::mutex> lock(mutex);
    // A new value on every call shows whether a caller fetched the display
    // once and passed that same value on.
    EGLDisplay display = EGL_NO_DISPLAY;
    if (script.current) {
        nextDisplay += 0x10;
        display = reinterpret_cast<EGLDisplay>(nextDisplay);
    }
    record(EglCall(EglFn::GetCurrentDisplay, display));
    return display;
}

const char *EGLAPIENTRY eglQueryString(EGLDisplay display, EGLint name) {
    if (script.queryDelayMicros != 0) {
        usleep(script.queryDelayMicros);
    }
    // Passed before mutex is taken, so a held query appears in eglCalls() only after its release.
    if (script.holdQuery) {
        passQueryGate();
    }
    std::lock_guard<std::mutex> lock(mutex);
    EglCall call(EglFn::QueryString, display);
    call.name = name;
    record(call);
    if (display == EGL_NO_DISPLAY || script.extensions == nullptr) {
        lastError = display == EGL_NO_DISPLAY ? EGL_BAD_DISPLAY : EGL_NOT_INITIALIZED;
        return nullptr;
    }
    return name == EGL_EXTENSIONS ? script.extensions : nullptr;
}

__eglMustCastToProperFunctionPointerType EGLAPIENTRY eglGetProcAddress(const char *procName) {
    std::lock_guard<std::mutex> lock(mutex);
    EglCall call(EglFn::GetProcAddress);
    call.procName = procName;
    record(call);
    using Proc = __eglMustCastToProperFunctionPointerType;
    std::string name = procName;
    if (name == "eglCreateSyncKHR" && script.hasCreate) {
        return reinterpret_cast<Proc>(createSync);
    }
    if (name == "eglClientWaitSyncKHR" && script.hasWait) {
        return reinterpret_cast<Proc>(clientWaitSync);
    }
    if (name == "eglDestroySyncKHR" && script.hasDestroy) {
        return reinterpret_cast<Proc>(destroySync);
    }
    return nullptr;
}

EGLint EGLAPIENTRY eglGetError(void) {
    std::lock_guard<std::mutex> lock(mutex);
    EglCall call(EglFn::GetError);
    call.result = lastError;
    record(call);
    // Saved before the reset: a second read on the same thread gives EGL_SUCCESS.
    EGLint error = lastError;
    lastError = EGL_SUCCESS;
    return error;
}
