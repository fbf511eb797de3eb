// A scriptable EGL and log, built as libEGL.so.1 and liblog.so so that they
// load in place of the real ones.
// Every call is recorded with its arguments; each test scripts the answers.
#ifndef FAKE_PLATFORM_H
#define FAKE_PLATFORM_H

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct EglScript {
    bool current = true;  // false: no display current, as on a bare thread
    const char *extensions = "EGL_KHR_fence_sync";  // nullptr: eglQueryString fails
    // false: eglGetProcAddress returns null for that entry point
    bool hasCreate = true, hasWait = true, hasDestroy = true;
    bool createFails = false;
    EGLint waitStatus = EGL_CONDITION_SATISFIED_KHR;
    unsigned failEveryNthWait = 0;         // >0: every Nth wait returns EGL_FALSE
    EGLint waitError = EGL_BAD_PARAMETER;  // what eglGetError reads after a failed wait
    EGLBoolean destroyResult = EGL_TRUE;
    unsigned queryDelayMicros = 0;  // widens the window for racing first calls
    bool holdQuery = false;         // eglQueryString waits inside until releaseQuery()
    bool record = true;             // false: count only, for long runs
};

enum class EglFn {
    GetCurrentDisplay,
    QueryString,
    GetProcAddress,
    GetError,
    CreateSync,
    ClientWaitSync,
    DestroySync
};

struct EglCall {
    explicit EglCall(EglFn called, EGLDisplay on = nullptr) : fn(called), display(on) {}
    EglFn fn;
    EGLDisplay display = nullptr;  // argument, or what GetCurrentDisplay returned
    EGLint name = 0;               // QueryString
    std::string procName;          // GetProcAddress
    EGLenum type = 0;              // CreateSync
    const EGLint *attribs = nullptr;
    EGLSyncKHR sync = nullptr;  // argument, or what CreateSync returned
    EGLint flags = 0;
    EGLTimeKHR timeout = 0;
    EGLint result = 0;  // ClientWaitSync status, GetError code
};

struct EglCounters {
    uint64_t created = 0, waits = 0, failedWaits = 0, destroyed = 0;
    uint64_t live = 0;             // created and not yet destroyed
    uint64_t unknownDestroys = 0;  // destroy of a handle never created or already gone
};

struct LogRecord {
    int priority;
    std::string tag, format, message;
};

// Replaces the script and clears the record and the counters.
void scriptEgl(const EglScript &script);
std::vector<EglCall> eglCalls();
EglCounters eglCounters();
std::vector<LogRecord> logRecords();

// With holdQuery: blocks until a caller is held inside eglQueryString.
void waitForHeldQuery();
// Lets every held eglQueryString return, and those still to come.
void releaseQuery();

}  // namespace fake

#endif
