// Test-only helper: a real Mesa EGL display and GLES2 context, current on the
// calling thread, rendering into an offscreen framebuffer; and GL work heavy
// enough to keep a software GPU busy for a while.
#ifndef OFFSCREEN_GL_H
#define OFFSCREEN_GL_H

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <string>

namespace gltest {

struct OffscreenGl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0, texture = 0, heavyProgram = 0, quad = 0;
    int width = 0, height = 0;
};

// Opens a Mesa surfaceless display, creates a GLES2 context with a
// width x height RGBA framebuffer object and makes it current. On failure
// returns false and says why in *error.
bool openOffscreenGl(OffscreenGl &gl, int width, int height, std::string *error);
void closeOffscreenGl(OffscreenGl &gl);

// Links a program of a full-screen quad's vertex shader (attribute
// "position" at location 0, varying "uv") and the given fragment shader;
// 0 if it does not link.
GLuint buildQuadProgram(const char *fragmentSource);

// Queues full-screen draws whose fragment shader loops over every pixel;
// nothing is flushed.
void queueHeavyWork(OffscreenGl &gl, int draws);

// Queues heavy work and then a marker fence, heavier each try until the
// marker is still unsignalled right after it was queued: only then can a later
// look at the marker tell whether anyone waited for the work. Returns
// EGL_NO_SYNC_KHR if even the heaviest work finished too soon.
EGLSyncKHR queueWorkThenMarker(OffscreenGl &gl);

// GL_RENDERER of the current context: which driver runs.
const char *renderer();

// Whether the driver's fences are signalled as soon as they are created: a
// driver that renders inside the draw calls (softpipe) finishes queued work
// before any fence exists, so no marker can show whether anyone waited. One
// short probe: a few heavy draws, then a marker.
bool fencesSignalAtCreation(OffscreenGl &gl);

// Why a marker cannot show the wait on the current driver, or nullptr when
// it can: fences signalled at creation, or a driver whose status of an
// earlier, unflushed fence is known to be stale.
const char *whyMarkersCannotShow(OffscreenGl &gl);

// A fence of the test's own, to see how far the GPU has got. Creating it
// flushes nothing that the driver would not flush anyway.
EGLSyncKHR createMarker(const OffscreenGl &gl);
// Reads the marker's status without waiting.
bool markerSignalled(const OffscreenGl &gl, EGLSyncKHR marker);
void destroyMarker(const OffscreenGl &gl, EGLSyncKHR marker);

}  // namespace gltest

#endif
