/*
 * Sets up a surfaceless GLES2 context that draws into a texture, and gives it work slow enough to
 * watch with EGL fences. openOffscreenGl comes first, as the other functions need its current
 * context or its handles. queueHeavyWork issues the slow draws; queueWorkThenMarker and
 * fencesSignalAtCreation put a marker fence behind them and read its status at once, to learn
 * whether the work is still running.
 */
#include "offscreen_gl.h"

#include <cstdio>
#include <cstring>

namespace gltest {
namespace {

// Maps clip space to texture space: position -1 becomes uv 0, and 1 becomes 1.
const char kVertexShader[] = R"(
attribute vec2 position;
varying vec2 uv;
void main() {
    uv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
})";

// A long dependent chain per pixel that the compiler cannot fold away.
const char kHeavyFragmentShader[] = R"(
precision highp float;
varying vec2 uv;
void main() {
    vec2 p = uv;
    for (int i = 0; i < 64; i++) {
        p = fract(p.yx * 1.618 + sin(p * 12.9898) * 0.5 + 0.0137);
    }
    gl_FragColor = vec4(p, 0.5, 1.0);
})";

template <class Fn>
Fn eglProc(const char *name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// The # flag adds the prefix, except for zero: 0x3000 prints as "0x3000", no error as "0".
std::string hex(unsigned code) {
    char text[16];
    snprintf(text, sizeof text, "%#x", code);
    return text;
}

// Returns false so that a caller can fail in one statement. eglGetError reports on the latest EGL
// call, so no other may come between the failure and this.
bool failEgl(std::string *error, const std::string &what) {
    if (error != nullptr) {
        *error = what + " (EGL error " + hex(static_cast<unsigned>(eglGetError())) + ")";
    }
    return false;
}

bool failGl(std::string *error, const std::string &what) {
    if (error != nullptr) {
        *error = what + " (GL error " + hex(glGetError()) + ")";
    }
    return false;
}

// Does not look at the compile status: a shader that failed to compile makes the link fail, which
// buildQuadProgram reports as 0.
GLuint compile(GLenum type, const char *source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

}  // namespace

GLuint buildQuadProgram(const char *fragmentSource) {
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
    // Takes effect only at link time, so it must come before glLinkProgram. queueHeavyWork feeds
    // the corners through index 0.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// Stores each handle in gl as it goes, so after a failure closeOffscreenGl can release the part
// that was opened.
bool openOffscreenGl(OffscreenGl &gl, int width, int height, std::string *error) {
    auto getPlatformDisplay = eglProc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (getPlatformDisplay == nullptr) {
        return failEgl(error, "no eglGetPlatformDisplayEXT");
    }
    gl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, nullptr, nullptr)) {
        return failEgl(error, "cannot open a Mesa surfaceless display");
    }
    // The surface type must be named: left out, EGL looks for configs that support windows.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglChooseConfig(gl.display, configAttribs, &config, 1, &configs) || configs < 1) {
        return failEgl(error, "no GLES2 config");
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    gl.context = eglCreateContext(gl.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (gl.context == EGL_NO_CONTEXT) {
        return failEgl(error, "cannot create a GLES2 context");
    }
    // Surfaceless: all rendering goes to the framebuffer object below.
    if (!eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context)) {
        return failEgl(error, "cannot make the context current");
    }
    gl.width = width;
    gl.height = height;
    glGenTextures(1, &gl.texture);
    glBindTexture(GL_TEXTURE_2D, gl.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &gl.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.texture, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        return failGl(error, "offscreen framebuffer incomplete, status " + hex(status));
    }
    glViewport(0, 0, width, height);

    gl.heavyProgram = buildQuadProgram(kHeavyFragmentShader);
    if (gl.heavyProgram == 0) {
        return failGl(error, "heavy shader does not link");
    }
    // In strip order the four corners make two triangles that cover the whole viewport.
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenBuffers(1, &gl.quad);
    glBindBuffer(GL_ARRAY_BUFFER, gl.quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    // Finishes the setup here, so that it does not count towards work timed later.
    glFinish();
    return true;
}

void closeOffscreenGl(OffscreenGl &gl) {
    if (gl.display == EGL_NO_DISPLAY) {
        return;
    }
    // A context that is still current would only be marked for deletion.
    eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl.context != EGL_NO_CONTEXT) {
        eglDestroyContext(gl.display, gl.context);
    }
    eglTerminate(gl.display);
    // Puts display back to EGL_NO_DISPLAY, so a second close returns at once.
    gl = OffscreenGl{};
}

// Binds everything it draws with on each call, so other code may change these bindings in between.
// It leaves its own framebuffer, program and buffer bound, and relies on the viewport set at
// opening.
void queueHeavyWork(OffscreenGl &gl, int draws) {
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    glUseProgram(gl.heavyProgram);
    glBindBuffer(GL_ARRAY_BUFFER, gl.quad);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    for (int i = 0; i < draws; i++) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
}

// Tries 1, 2, 4 and so on up to 16384 draws, 15 tries at most. The caller owns the marker returned
// and frees it with destroyMarker; the work ahead of it may still be running.
EGLSyncKHR queueWorkThenMarker(OffscreenGl &gl) {
    for (int draws = 1; draws <= 16384; draws *= 2) {
        queueHeavyWork(gl, draws);
        EGLSyncKHR marker = createMarker(gl);
        if (marker != EGL_NO_SYNC_KHR && !markerSignalled(gl, marker)) {
            return marker;
        }
        destroyMarker(gl, marker);
        // Empties the queue, so that each try measures its own draws and not those left from the
        // last.
        glFinish();
    }
    return EGL_NO_SYNC_KHR;
}

// The placeholder keeps the result non-null, which the strstr in whyMarkersCannotShow needs.
const char *renderer() {
    const GLubyte *name = glGetString(GL_RENDERER);
    return name != nullptr ? reinterpret_cast<const char *>(name) : "(no GL_RENDERER)";
}

bool fencesSignalAtCreation(OffscreenGl &gl) {
    queueHeavyWork(gl, 4);
    EGLSyncKHR marker = createMarker(gl);
    bool signalled = marker != EGL_NO_SYNC_KHR && markerSignalled(gl, marker);
    destroyMarker(gl, marker);
    // Leaves no probe work behind to disturb what the caller measures next.
    glFinish();
    return signalled;
}

// Looks at the renderer's name first, because the probe checks only for fences signalled too early
// and would not notice a stale status. The reasons are string literals, not to be freed.
const char *whyMarkersCannotShow(OffscreenGl &gl) {
    if (strstr(renderer(), "zink") != nullptr) {
        // Seen with Mesa 22.3 without this library: after a later fence's
        // wait has returned, an earlier unflushed fence still reads
        // unsignalled (on armv7a even after glFinish).
        return "zink (Mesa 22.3) reports a stale status for an earlier, unflushed fence, so a "
               "marker "
               "cannot show the wait";
    }
    if (fencesSignalAtCreation(gl)) {
        return "the driver renders inside the draw calls: its fences are signalled at creation, so "
               "a marker cannot show the wait";
    }
    return nullptr;
}

EGLSyncKHR createMarker(const OffscreenGl &gl) {
    // Looked up on the first call and kept for the life of the process.
    static auto create = eglProc<PFNEGLCREATESYNCKHRPROC>("eglCreateSyncKHR");
    return create(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
}

bool markerSignalled(const OffscreenGl &gl, EGLSyncKHR marker) {
    static auto getAttrib = eglProc<PFNEGLGETSYNCATTRIBKHRPROC>("eglGetSyncAttribKHR");
    // A query that fails leaves this 0, so the marker then reads as unsignalled.
    EGLint status = 0;
    getAttrib(gl.display, marker, EGL_SYNC_STATUS_KHR, &status);
    return status == EGL_SIGNALED_KHR;
}

void destroyMarker(const OffscreenGl &gl, EGLSyncKHR marker) {
    static auto destroy = eglProc<PFNEGLDESTROYSYNCKHRPROC>("eglDestroySyncKHR");
    destroy(gl.display, marker);
}

}  // namespace gltest
