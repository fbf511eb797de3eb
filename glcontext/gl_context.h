// A real Mesa EGL display and GLES2 context, current on the calling thread,
// rendering into an offscreen framebuffer or into a window, for the tests,
// the demo and the benchmarks (never for what ships), with the heavy GL work
// of gl_work.h.
#ifndef GL_CONTEXT_H
#define GL_CONTEXT_H

#include <string>
#include <vector>

#include "gl_work.h"
#include "native_window.h"

namespace gltest {

// The proof's context, and the window system's side of its window where it
// has one.
struct GlContext : proof::GlContext {
    NativeWindow *native = nullptr;
};

// Opens a Mesa surfaceless display, creates a GLES2 context with a
// width x height RGBA framebuffer object and makes it current. On failure
// returns false and says why in *error.
bool openOffscreenGl(GlContext &gl, int width, int height, std::string *error);
// Opens a width x height window on the window system's server (DISPLAY,
// WAYLAND_DISPLAY), with a GLES2 context whose window surface is current and
// a swap interval of 0; rendering goes to the window (framebuffer 0). On
// surfaceless, a pbuffer of that size stands in for the window.
bool openWindowGl(GlContext &gl, WindowSystem system, int width, int height, std::string *error);
// eglSwapBuffers of the window.
bool swapBuffers(GlContext &gl);
// What the window system shows of the window, as glReadPixels gives it
// (RGBA, bottom row first). False where it cannot say (only X11 can).
bool readShownPixels(const GlContext &gl, std::vector<unsigned char> *rgba);
void closeGl(GlContext &gl);

}  // namespace gltest

#endif
