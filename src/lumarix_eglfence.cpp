// Blocks a Java thread until the GPU has finished the commands issued so far
// on its current EGL context, using an EGL_KHR_fence_sync fence.

#include "lumarix_eglfence.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <jni.h>
#include <pthread.h>
#include <string.h>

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

static pthread_once_t fenceSyncOnce = PTHREAD_ONCE_INIT;

static void probeFenceSync() {
    // Reads the calling thread's display; no eglInitialize, by design.
    const char *extensions = eglQueryString(eglGetCurrentDisplay(), EGL_EXTENSIONS);
    // A plain substring match: a longer name containing this one counts.
    if (extensions != nullptr && strstr(extensions, "EGL_KHR_fence_sync") != nullptr) {
        createSyncKHR = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(
            eglGetProcAddress("eglCreateSyncKHR"));
        clientWaitSyncKHR = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(
            eglGetProcAddress("eglClientWaitSyncKHR"));
        destroySyncKHR = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(
            eglGetProcAddress("eglDestroySyncKHR"));
        fenceSyncSupported = createSyncKHR != nullptr && clientWaitSyncKHR != nullptr &&
                             destroySyncKHR != nullptr;
    }
    __atomic_store_n(&fenceSyncProbed, true, __ATOMIC_RELEASE);
}

// Out of line and cold, and reached by a tail call, so that the cached path
// below needs no call frame.
__attribute__((noinline, cold)) static bool probeOnceAndAnswer() {
    // Racing first callers probe once; the others wait here for the answer.
    pthread_once(&fenceSyncOnce, probeFenceSync);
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
__attribute__((noinline)) static void setFenceAndWait() {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSyncKHR sync = createSyncKHR(display, EGL_SYNC_FENCE_KHR, nullptr);
    if (sync == EGL_NO_SYNC_KHR) {
        return;  // e.g. no context current; the EGL error stays set for the caller
    }
    EGLint status =
        clientWaitSyncKHR(display, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
    if (status == EGL_FALSE) {
        __velmar_log_print(VELMAR_LOG_ERROR, "egl_fence",
                           "EGL FENCE: error waiting for fence: %#x", eglGetError());
    }
    destroySyncKHR(display, sync);
}

extern "C" EXPORT JNIEXPORT void JNICALL
Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(JNIEnv *, jobject) {
    if (IsEglKHRFenceSyncSupported()) {
        setFenceAndWait();
    }
}
