/* A native consumer of the released library, in C as a JNI helper would be:
 * makes a Mesa surfaceless GLES2 context current, then asks the library,
 * through its installed header, whether fence syncs are usable. */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdio.h>

#include "lumarix_eglfence.h"

/* eglGetError hands back the calling thread's last EGL error and resets it, so call this straight
   after the failing call. The returned 1 is main's exit status. */
static int fail(const char *what) {
    printf("FAIL: %s (EGL error %#x)\n", what, (unsigned)eglGetError());
    return 1;
}

int main(void) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (getPlatformDisplay == NULL) {
        return fail("no eglGetPlatformDisplayEXT");
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    /* The display is tested first, so eglInitialize never runs on EGL_NO_DISPLAY. */
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL)) {
        return fail("cannot open a Mesa surfaceless display");
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    /* eglChooseConfig also succeeds when nothing matches, leaving configs at 0, so the count is
       tested as well as the result. */
    if (!eglChooseConfig(display, configAttribs, &config, 1, &configs) || configs < 1) {
        return fail("no GLES2 config");
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    /* With no surface given, this succeeds only where the display allows contexts without one. */
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        return fail("cannot make a GLES2 context current");
    }
    /* Asked while the context is still current; the answer is kept for the exit status, as the
       teardown below comes before the return. */
    _Bool supported = IsEglKHRFenceSyncSupported();
    printf("%s: IsEglKHRFenceSyncSupported() = %s\n", supported ? "ok" : "FAIL",
           supported ? "true" : "false");
    /* Released first, since EGL puts off destroying a context that is still current. */
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return supported ? 0 : 1;
}
