// A decoy of the library whose wait is wrong, for the tests that claim the
// wait covered the work: built under the library's file name, with its
// exports, it probes and fences as the library does, but either never waits
// (DECOY_WAIT_NS < 0) or waits at most DECOY_WAIT_NS nanoseconds. Every such
// test, run on it, must fail.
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
    if (DECOY_WAIT_NS >= 0) {
        wait(display, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, DECOY_WAIT_NS);
    }
    destroy(display, sync);
}
