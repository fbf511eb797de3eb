// A decoy of the library whose fence calls are wrong (wrong_wait/wrong-waits.txt),
// for the tests that claim the wait covered the work and for the EGL spy:
// built under the library's file name, with its exports, it probes and
// fences as the library does, but waits (DECOY_WAITS) with DECOY_FLAGS and
// a time-out of DECOY_TIMEOUT_NS, and destroys each fence DECOY_DESTROYS
// times.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "com_velmar_lumarix_photoeditor_FilterStack.h"
#include "lumarix_eglfence.h"

namespace {
PFNEGLCREATESYNCKHRPROC create;
PFNEGLCLIENTWAITSYNCKHRPROC wait;
PFNEGLDESTROYSYNCKHRPROC destroy;
}  // namespace

__attribute__((visibility("default"))) bool IsEglKHRFenceSyncSupported() {
    static const bool supported = [] {
        const char *extensions = eglQueryString(eglGetCurrentDisplay(), EGL_EXTENSIONS);
        if (extensions == nullptr || strstr(extensions, "EGL_KHR_fence_sync") == nullptr) {
            return false;
        }
        create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
        wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(
            eglGetProcAddress("eglClientWaitSyncKHR"));
        destroy =
            reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
        return create != nullptr && wait != nullptr && destroy != nullptr;
    }();
    return supported;
}

extern "C" JNIEXPORT void JNICALL
Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(JNIEnv *, jobject) {
    if (!IsEglKHRFenceSyncSupported()) {
        return;
    }
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSyncKHR sync = create(display, EGL_SYNC_FENCE_KHR, nullptr);
    if (sync == EGL_NO_SYNC_KHR) {
        return;
    }
    if (DECOY_WAITS) {
        wait(display, sync, DECOY_FLAGS, DECOY_TIMEOUT_NS);
    }
    for (int i = 0; i < DECOY_DESTROYS; i++) {
        destroy(display, sync);
    }
}
