// Blocks a Java thread until the GPU has finished the commands issued so far
// on its current EGL context, using an EGL_KHR_fence_sync fence.

#include "lumarix_eglfence.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <sched.h>
#include <string.h>
// Trace points of provider lumarix_eglfence for perf, bpftrace, SystemTap and
// gdb: a nop each, with its arguments at hand, and no semaphore, so that
// they cost nothing while nobody traces. A stable interface (docs/tracing.md);
// the library reads no clock for them and keeps no state. Their
// arguments in registers, never as memory operands that name a static: a
// tracer of the stripped library has no symbol to read them by.
#define STAP_SDT_ARG_CONSTRAINT nr
#include <sys/sdt.h>

// The entry's prototype, as javac writes it from the app's FilterStack.
#include "com_velmar_lumarix_photoeditor_FilterStack.h"
#include "velmar_log.h"

#define EXPORT __attribute__((visibility("default")))

// Plain zero-initialised statics: no constructor runs at load. Written only
// inside probeFenceSync(); fenceSyncProbed is published last, with release
// order, so a reader that sees it true also sees everything before it.
static bool fenceSyncProbed;
static bool fenceSyncSupported;
static PFNEGLCREATESYNCKHRPROC createSyncKHR;
static PFNEGLCLIENTWAITSYNCKHRPROC clientWaitSyncKHR;
static PFNEGLDESTROYSYNCKHRPROC destroySyncKHR;

// Set by the one first caller that gets to probe. With fenceSyncProbed it
// makes the three states of the first call: unprobed, probing, probed. A
// once of our own rather than pthread_once or std::call_once: no lock, and
// no libc newer than the platform's baseline nor a libstdc++ to depend on.
static bool fenceSyncProbing;

static void probeFenceSync() {
    // The calling thread's display, with no eglInitialize: the display is the
    // app's, current and so initialised already, and an initialise here would
    // add a reference that only the app could terminate.
    const char *extensions = eglQueryString(eglGetCurrentDisplay(), EGL_EXTENSIONS);
    // A plain substring match, the probe's documented behaviour that other
    // native code relies on: a longer name containing this one counts too.
    if (extensions != nullptr && strstr(extensions, "EGL_KHR_fence_sync") != nullptr) {
        createSyncKHR =
            reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
        clientWaitSyncKHR = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(
            eglGetProcAddress("eglClientWaitSyncKHR"));
        destroySyncKHR =
            reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
        fenceSyncSupported =
            createSyncKHR != nullptr && clientWaitSyncKHR != nullptr && destroySyncKHR != nullptr;
    }
    __atomic_store_n(&fenceSyncProbed, true, __ATOMIC_RELEASE);
    STAP_PROBE1(lumarix_eglfence, probed, fenceSyncSupported);
}

// Out of line and cold, and reached by a tail call, so that the cached path
// below needs no call frame.
__attribute__((noinline, cold)) static bool probeOnceAndAnswer() {
    if (!__atomic_exchange_n(&fenceSyncProbing, true, __ATOMIC_ACQUIRE)) {
        probeFenceSync();
    } else {
        // Another first caller is inside the probe: a few EGL calls, so
        // give up the processor until it has published the answer.
        while (!__atomic_load_n(&fenceSyncProbed, __ATOMIC_ACQUIRE)) {
            sched_yield();
        }
    }
    return fenceSyncSupported;
}

EXPORT bool IsEglKHRFenceSyncSupported() {
    // Cached path: one flag test (an acquire load) and one flag read.
    if (__builtin_expect(!__atomic_load_n(&fenceSyncProbed, __ATOMIC_ACQUIRE), 0)) {
        return probeOnceAndAnswer();
    }
    return fenceSyncSupported;
}

// Out of line, so that the unsupported path of the entry needs no call frame.
__attribute__((noinline)) static void fenceAndWait() {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSyncKHR sync = createSyncKHR(display, EGL_SYNC_FENCE_KHR, nullptr);
    if (sync == EGL_NO_SYNC_KHR) {
        // e.g. no context current; the EGL error stays set for the caller,
        // so the probe does not read it.
        STAP_PROBE(lumarix_eglfence, create_failed);
        return;
    }
    STAP_PROBE1(lumarix_eglfence, wait_begin, sync);
    EGLint status =
        clientWaitSyncKHR(display, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
    STAP_PROBE2(lumarix_eglfence, wait_end, sync, status);
    if (status == EGL_FALSE) {
        __velmar_log_print(VELMAR_LOG_ERROR, "egl_fence", "EGL FENCE: error waiting for fence: %#x",
                           eglGetError());
    }
    destroySyncKHR(display, sync);
}

extern "C" EXPORT JNIEXPORT void JNICALL
Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(JNIEnv *, jobject) {
    if (IsEglKHRFenceSyncSupported()) {
        fenceAndWait();
    }
}
