/*
 * Opens a GLES2 context, offscreen or on a window, and takes it down again. Both open calls share
 * one path: the native connection where there is a window server, then the EGL display and config,
 * the surface, and last making it current. Each piece is stored in gl as it is made, so after a
 * failed open closeGl() still finds what there is to release.
 */
#include "gl_context.h"

#include "native_window.h"

namespace gltest {
namespace {

// The display, a GLES2 context current on the surface (a window, a pbuffer
// or none), and what the heavy work needs.
bool openGl(GlContext &gl, WindowSystem system, bool onSurface, int width, int height,
            std::string *error) {
    // These defaults serve surfaceless; connectNative() replaces both for a window server.
    EGLenum eglPlatform = EGL_PLATFORM_SURFACELESS_MESA;
    void *nativeDisplay = EGL_DEFAULT_DISPLAY;
    if (system != WindowSystem::Surfaceless) {
        gl.native = connectNative(system, &eglPlatform, &nativeDisplay, error);
        if (gl.native == nullptr) {
            return false;
        }
    }
    // The config has to support the kind of surface made from it below, or EGL refuses the surface
    // with a bad match.
    const EGLint surfaceType =
        system == WindowSystem::Surfaceless ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT;
    EGLConfig config;
    if (!openGlDisplay(gl, eglPlatform, nativeDisplay, surfaceType, &config, error)) {
        return false;
    }
    if (onSurface && system == WindowSystem::Surfaceless) {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        gl.surface = eglCreatePbufferSurface(gl.display, config, pbufferAttribs);
    } else if (onSurface) {
        void *window = createNativeWindow(gl.native, gl.display, config, width, height, error);
        if (window == nullptr) {
            return false;
        }
        gl.surface = eglCreateWindowSurface(gl.display, config,
                                            reinterpret_cast<EGLNativeWindowType>(window), nullptr);
    }
    // An offscreen context has no surface by design, so a missing one is a failure only when
    // onSurface asked for it.
    if (onSurface && gl.surface == EGL_NO_SURFACE) {
        return proof::failEgl(error, "cannot create the window's EGL surface");
    }
    return makeCurrentForWork(gl, !onSurface, width, height, error);
}

}  // namespace

bool openOffscreenGl(GlContext &gl, int width, int height, std::string *error) {
    return openGl(gl, WindowSystem::Surfaceless, false, width, height, error);
}

bool openWindowGl(GlContext &gl, WindowSystem system, int width, int height, std::string *error) {
    return openGl(gl, system, true, width, height, error);
}

bool swapBuffers(GlContext &gl) { return eglSwapBuffers(gl.display, gl.surface); }

bool readShownPixels(const GlContext &gl, std::vector<unsigned char> *rgba) {
    return readNativeWindow(gl.native, rgba);
}

void closeGl(GlContext &gl) {
    if (gl.display != EGL_NO_DISPLAY) {
        // Unbound first, because EGL puts off destroying a context or surface that is still
        // current.
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gl.surface != EGL_NO_SURFACE) {
            eglDestroySurface(gl.display, gl.surface);
        }
        if (gl.context != EGL_NO_CONTEXT) {
            eglDestroyContext(gl.display, gl.context);
        }
        eglTerminate(gl.display);
    }
    // After eglTerminate, as the EGL display uses this native connection.
    closeNative(gl.native);
    // Clears the freed native pointer, so that a second close does not free it again.
    gl = GlContext{};
}

}  // namespace gltest
