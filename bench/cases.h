// The cases that both the timed and the instruction-count benchmarks run.
#ifndef BENCH_CASES_H
#define BENCH_CASES_H

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <jni.h>

#include <cstring>
#include <string>

#include "fake_platform.h"
#include "lumarix_eglfence.h"

bool FloorReadFlag();
extern "C" void FloorEntry(JNIEnv *, jobject);
extern "C" void Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(JNIEnv *,
                                                                                         jobject);

namespace bench {

inline void entry() {
    Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(nullptr, nullptr);
}

// What the entry does on the supported path, written out by hand against the
// same fake EGL: its overhead is the difference.
struct InlineFence {
    PFNEGLCREATESYNCKHRPROC create;
    PFNEGLCLIENTWAITSYNCKHRPROC wait;
    PFNEGLDESTROYSYNCKHRPROC destroy;

    InlineFence()
        : create(reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"))),
          wait(reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"))),
          destroy(reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"))) {}

    void operator()() const {
        EGLDisplay display = eglGetCurrentDisplay();
        EGLSyncKHR sync = create(display, EGL_SYNC_FENCE_KHR, nullptr);
        if (sync == EGL_NO_SYNC_KHR) {
            return;
        }
        wait(display, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
        destroy(display, sync);
    }
};

// Scripts the fake EGL for a case, counting calls without recording them,
// and makes the library's first, probing call.
inline void prepare(bool supported) {
    fake::EglScript script;
    script.record = false;
    if (!supported) {
        script.extensions = "EGL_KHR_image_base";
    }
    fake::scriptEgl(script);
    IsEglKHRFenceSyncSupported();
}

}  // namespace bench

#endif
