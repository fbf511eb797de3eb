// GL work heavy enough to keep a GPU busy for a while, whose pixels can be
// checked, and the GLES2 context it runs in: what the wait proof needs, for
// the check tool that ships and for the tests, the demo and the benchmarks
// alike. EGL and GLES alone: windows are the test support's
// (glcontext/gl_context.h).
#ifndef GL_WORK_H
#define GL_WORK_H

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <string>
#include <vector>

namespace proof {

struct GlContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;  // a window's, or a pbuffer's; none offscreen
    // Where rendering goes: a framebuffer object offscreen, 0 (the surface's
    // own) on a window.
    GLuint framebuffer = 0, texture = 0, heavyProgram = 0, quad = 0;
    int width = 0, height = 0;
    // The witness (docs/drivers.md): the heavy work drawn so that each of its
    // fragments adds one to a counter in persistently mapped, coherent
    // storage, which the CPU reads with no GL call. Null where the context
    // cannot have it, and witnessWhy says why.
    GLuint countedProgram = 0, counterBuffer = 0;
    volatile GLuint *counter = nullptr;
    std::string witnessWhy;
};

template <class Fn>
Fn eglProc(const char *name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// Says in *error (where not null) what failed, with EGL's error code, and
// returns false.
bool failEgl(std::string *error, const std::string &what);

// Opens the EGL display of the platform on the native display (nullptr:
// the platform's default, as Mesa connects to DISPLAY or WAYLAND_DISPLAY),
// or, with platform 0, eglGetDisplay(EGL_DEFAULT_DISPLAY); initialises it
// and creates a context with an RGBA config of that surface type: GLES 3.1
// where the config offers it (the witness needs it), else GLES2. On
// failure returns false and says why in *error.
bool openGlDisplay(GlContext &gl, EGLenum platform, void *nativeDisplay, EGLint surfaceType,
                   EGLConfig *config, std::string *error);
// Makes the context current on gl.surface (a window's, a pbuffer's, or none)
// and readies the heavy work: rendering into a width x height framebuffer
// object offscreen, into the surface on a window; and the witness, where the
// context can have it (else gl.witnessWhy says why not).
bool makeCurrentForWork(GlContext &gl, bool offscreen, int width, int height, std::string *error);

// Makes a width x height RGBA texture, sampled with the filter and clamped
// to its edges, and a framebuffer object that renders into it, and leaves
// the framebuffer bound. GL_FRAMEBUFFER_COMPLETE, or the status it is not.
GLenum makeRenderTarget(int width, int height, GLint filter, GLuint *texture, GLuint *framebuffer);

// Links a program of a full-screen quad's vertex shader (attribute
// "position" at location 0, varying "uv") and the given fragment shader;
// 0 if it does not link.
GLuint buildQuadProgram(const char *fragmentSource);

// The most draws that fencesSignalAtCreation and the wait proof queue at once.
constexpr int kMostDraws = 16384;

// Clears the framebuffer, then queues full-screen draws whose fragment
// shader loops over every pixel; nothing is flushed.
void queueHeavyWork(GlContext &gl, int draws);

// Queues the heavy work as queueHeavyWork does, drawn by the witness's
// program, with the counter set to 0: the count it reaches once the work is
// done. Only where gl.counter is set, and with no work of the counter's
// still running.
unsigned long long queueCountedWork(GlContext &gl, int draws);
// What the counter reads now, with no GL call.
inline unsigned long long countedSoFar(const GlContext &gl) { return *gl.counter; }

// What the heavy shader writes at pixel (x, y) of a width x height
// framebuffer, as the CPU computes it.
void heavyPixel(int x, int y, int width, int height, unsigned char rgba[4]);
// How far a channel may be from heavyPixel: sin and sqrt differ a little
// between drivers.
constexpr int kHeavyTolerance = 3;
// Compares RGBA pixels, bottom row first, with heavyPixel: empty when every
// pixel is right, else how many are wrong and the first of them.
std::string checkHeavyPixels(const std::vector<unsigned char> &rgba, int width, int height);
// Reads the framebuffer back and checks it with checkHeavyPixels.
std::string checkHeavyOutput(const GlContext &gl);

// GL_RENDERER of the current context: which driver runs.
const char *renderer();

// Whether the driver's fences are signalled as soon as they are created: a
// driver that renders inside the draw calls (softpipe) finishes queued work
// before any fence exists, so no marker can show whether anyone waited. The
// check queues more work each round until a fence reads unsignalled, and
// says yes only once draw calls that took a second left a signalled fence,
// so that load on the machine cannot sway it, and, where the witness runs,
// with its counter showing the work done: a status that reads signalled
// with the work still running is no evidence.
struct Creation {
    bool signalled = false;
    bool counted = false;  // the counter showed the work done
    double drawMs = 0;     // what the draw calls took
};
Creation fencesSignalAtCreation(GlContext &gl);

// A fence of the proof's own, to see how far the GPU has got. Creating it
// flushes nothing that the driver would not flush anyway.
EGLSyncKHR createMarker(const GlContext &gl);
// Reads the marker's status without waiting.
bool markerSignalled(const GlContext &gl, EGLSyncKHR marker);
void destroyMarker(const GlContext &gl, EGLSyncKHR marker);

}  // namespace proof

#endif
