#include "gl_work.h"

#include <GLES3/gl31.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace proof {
namespace {

// The heavy work's shaders, GLSL ES 1.00 as they stand; with COUNTED
// defined under #version 310 es, the witness's: the same pixels, and one
// count a fragment, added atomically to storage that the CPU has mapped.
const char kVertexShader[] = R"(
#ifdef COUNTED
in vec2 position;
out vec2 uv;
#else
attribute vec2 position;
varying vec2 uv;
#endif
void main() {
    uv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
})";

// A long dependent chain per pixel that the compiler cannot fold away, whose
// result the CPU can compute too (heavyPixel): fract steps that only add, so
// that rounding does not grow, and libm's sqrt on the way. A driver whose
// floor or sqrt is wrong (llvmpipe's JIT calling hard-float libm with
// soft-float arguments, say) writes other pixels.
const char kHeavyFragmentShader[] = R"(
precision highp float;
#ifdef COUNTED
in vec2 uv;
out vec4 fragment;
#define FRAGMENT fragment
layout(std430, binding = 0) buffer Counted { uint count; };
#else
varying vec2 uv;
#define FRAGMENT gl_FragColor
#endif
void main() {
    vec2 p = uv;
    float sum = 0.0;
    for (int i = 0; i < 64; i++) {
        p = fract(p + vec2(0.0137, 0.0291));
        sum += sqrt(p.x) * 0.5 + sin(p.y * 6.2831853) * 0.25;
    }
#ifdef COUNTED
    atomicAdd(count, 1u);
#endif
    FRAGMENT = vec4(p, sum / 64.0 + 0.25, 1.0);
})";
const char kCounted[] = "#version 310 es\n#define COUNTED\n";

// GL_EXT_buffer_storage's, which GLES 3.1's headers do not declare.
constexpr GLbitfield kMapPersistent = 0x0040, kMapCoherent = 0x0080;
using BufferStorage = void (*)(GLenum, GLsizeiptr, const void *, GLbitfield);

std::string hex(unsigned code) {
    char text[16];
    snprintf(text, sizeof text, "%#x", code);
    return text;
}

bool failGl(std::string *error, const std::string &what) {
    if (error != nullptr) {
        *error = what + " (GL error " + hex(glGetError()) + ")";
    }
    return false;
}

GLuint compile(GLenum type, const char *source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint link(const char *vertexSource, const char *fragmentSource) {
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertexSource));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

bool hasGlExtension(const char *name) {
    const GLubyte *list = glGetString(GL_EXTENSIONS);
    std::string extensions =
        " " + std::string(list ? reinterpret_cast<const char *>(list) : "") + " ";
    return extensions.find(" " + std::string(name) + " ") != std::string::npos;
}

// The witness's program and counter, or why the context cannot have them.
// The GLES 3.x entry points are fetched, not linked: a device's libGLESv2
// may have none.
std::string setUpWitness(GlContext &gl) {
    GLint major = 0, minor = 0, blocks = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetError();  // a GLES2 context knows neither
    if (major * 10 + minor < 31) {
        return "the context is not GLES 3.1";
    }
    if (!hasGlExtension("GL_EXT_buffer_storage")) {
        return "no GL_EXT_buffer_storage";
    }
    glGetIntegerv(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, &blocks);
    if (blocks < 1) {
        return "no storage blocks in fragment shaders";
    }
    auto bufferStorage = eglProc<BufferStorage>("glBufferStorageEXT");
    auto bindBase = eglProc<void (*)(GLenum, GLuint, GLuint)>("glBindBufferBase");
    auto mapRange =
        eglProc<void *(*)(GLenum, GLintptr, GLsizeiptr, GLbitfield)>("glMapBufferRange");
    if (bufferStorage == nullptr || bindBase == nullptr || mapRange == nullptr) {
        return "no glBufferStorageEXT, glBindBufferBase or glMapBufferRange";
    }
    gl.countedProgram = link((kCounted + std::string(kVertexShader)).c_str(),
                             (kCounted + std::string(kHeavyFragmentShader)).c_str());
    if (gl.countedProgram == 0) {
        return "its shader does not link";
    }
    const GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | kMapPersistent | kMapCoherent;
    glGenBuffers(1, &gl.counterBuffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, gl.counterBuffer);
    bufferStorage(GL_SHADER_STORAGE_BUFFER, sizeof(GLuint), nullptr, access);
    void *mapped = mapRange(GL_SHADER_STORAGE_BUFFER, 0, sizeof(GLuint), access);
    if (mapped == nullptr || glGetError() != GL_NO_ERROR) {
        return "its counter cannot be mapped persistent and coherent";
    }
    bindBase(GL_SHADER_STORAGE_BUFFER, 0, gl.counterBuffer);
    gl.counter = static_cast<volatile GLuint *>(mapped);
    return "";
}

}  // namespace

bool failEgl(std::string *error, const std::string &what) {
    if (error != nullptr) {
        *error = what + " (EGL error " + hex(static_cast<unsigned>(eglGetError())) + ")";
    }
    return false;
}

GLenum makeRenderTarget(int width, int height, GLint filter, GLuint *texture, GLuint *framebuffer) {
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER);
}

GLuint buildQuadProgram(const char *fragmentSource) { return link(kVertexShader, fragmentSource); }

bool openGlDisplay(GlContext &gl, EGLenum platform, void *nativeDisplay, EGLint surfaceType,
                   EGLConfig *config, std::string *error) {
    if (platform == 0) {
        gl.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    } else {
        auto getPlatformDisplay =
            eglProc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
        if (getPlatformDisplay == nullptr) {
            return failEgl(error, "no eglGetPlatformDisplayEXT");
        }
        gl.display = getPlatformDisplay(platform, nativeDisplay, nullptr);
    }
    if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, nullptr, nullptr)) {
        return failEgl(error, "cannot open an EGL display on the platform");
    }
    // clang-format off
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_SURFACE_TYPE, surfaceType,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                    EGL_NONE};
    // clang-format on
    EGLint configs = 0;
    if (!eglChooseConfig(gl.display, configAttribs, config, 1, &configs) || configs < 1) {
        return failEgl(error, "no GLES2 config");
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLint renderable = 0;
    eglGetConfigAttrib(gl.display, *config, EGL_RENDERABLE_TYPE, &renderable);
    if (renderable & EGL_OPENGL_ES3_BIT_KHR) {
        const EGLint es31[] = {EGL_CONTEXT_MAJOR_VERSION_KHR, 3, EGL_CONTEXT_MINOR_VERSION_KHR, 1,
                               EGL_NONE};
        gl.context = eglCreateContext(gl.display, *config, EGL_NO_CONTEXT, es31);
    }
    if (gl.context == EGL_NO_CONTEXT) {
        const EGLint es2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        gl.context = eglCreateContext(gl.display, *config, EGL_NO_CONTEXT, es2);
    }
    if (gl.context == EGL_NO_CONTEXT) {
        return failEgl(error, "cannot create a GLES2 context");
    }
    return true;
}

bool makeCurrentForWork(GlContext &gl, bool offscreen, int width, int height, std::string *error) {
    if (!eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.context)) {
        return failEgl(error, "cannot make the context current");
    }
    gl.width = width;
    gl.height = height;
    if (!offscreen) {
        eglSwapInterval(gl.display, 0);  // no wait for the compositor's frame callback
    } else {
        // All rendering goes to this framebuffer object.
        GLenum status = makeRenderTarget(width, height, GL_NEAREST, &gl.texture, &gl.framebuffer);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            return failGl(error, "offscreen framebuffer incomplete, status " + hex(status));
        }
    }
    glViewport(0, 0, width, height);

    gl.heavyProgram = buildQuadProgram(kHeavyFragmentShader);
    if (gl.heavyProgram == 0) {
        return failGl(error, "heavy shader does not link");
    }
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenBuffers(1, &gl.quad);
    glBindBuffer(GL_ARRAY_BUFFER, gl.quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    gl.witnessWhy = setUpWitness(gl);
    glFinish();
    return true;
}

namespace {

// Clears the framebuffer, then queues full-screen draws of the program.
void queueDraws(GlContext &gl, GLuint program, int draws, bool blended) {
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    // Cleared to what the shader never writes (alpha 0), so that work that
    // never ran shows in the pixels.
    glClearColor(1, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glBindBuffer(GL_ARRAY_BUFFER, gl.quad);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    if (blended) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    for (int i = 0; i < draws; i++) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (blended) {
        glDisable(GL_BLEND);
    }
}

}  // namespace

void queueHeavyWork(GlContext &gl, int draws) { queueDraws(gl, gl.heavyProgram, draws, false); }

unsigned long long queueCountedWork(GlContext &gl, int draws) {
    *gl.counter = 0;
    // Blended, though the result is the shader's alone (its alpha is 1), so
    // that no driver may skip the fragments of a draw that a later opaque one
    // covers, side effects and all (seen once on llvmpipe 22.3 without it;
    // docs/drivers.md).
    queueDraws(gl, gl.countedProgram, draws, true);
    return static_cast<unsigned long long>(draws) * gl.width * gl.height;
}

void heavyPixel(int x, int y, int width, int height, unsigned char rgba[4]) {
    auto fract = [](float v) {
        return v - std::floor(v);
    };
    float px = (x + 0.5f) / width, py = (y + 0.5f) / height, sum = 0;
    for (int i = 0; i < 64; i++) {
        px = fract(px + 0.0137f);
        py = fract(py + 0.0291f);
        sum += std::sqrt(px) * 0.5f + std::sin(py * 6.2831853f) * 0.25f;
    }
    const float channels[4] = {px, py, sum / 64 + 0.25f, 1};
    for (int c = 0; c < 4; c++) {
        float clamped = std::fmin(std::fmax(channels[c], 0.0f), 1.0f);
        rgba[c] = static_cast<unsigned char>(std::lround(clamped * 255));
    }
}

std::string checkHeavyPixels(const std::vector<unsigned char> &pixels, int width, int height) {
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const unsigned char *got = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            unsigned char want[4];
            heavyPixel(x, y, width, height, want);
            bool right = true;
            for (int c = 0; c < 4; c++) {
                int diff = std::abs(got[c] - want[c]);
                // Red and green are fractions: 0 and 255 lie side by side.
                if (c < 2) {
                    diff = std::min(diff, 256 - diff);
                }
                right = right && diff <= kHeavyTolerance;
            }
            if (!right && wrong++ == 0) {
                char text[128];
                snprintf(text, sizeof text, "pixel (%d, %d) is %d,%d,%d,%d, not %d,%d,%d,%d", x, y,
                         got[0], got[1], got[2], got[3], want[0], want[1], want[2], want[3]);
                first = text;
            }
        }
    }
    if (wrong == 0) {
        return "";
    }
    return std::to_string(wrong) + " of " + std::to_string(width * height) +
           " pixels of the heavy shader are wrong; " + first;
}

std::string checkHeavyOutput(const GlContext &gl) {
    std::vector<unsigned char> pixels(static_cast<size_t>(gl.width) * gl.height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
    glReadPixels(0, 0, gl.width, gl.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (GLenum error = glGetError()) {
        return "glReadPixels failed (GL error " + hex(error) + ")";
    }
    return checkHeavyPixels(pixels, gl.width, gl.height);
}

const char *renderer() {
    const GLubyte *name = glGetString(GL_RENDERER);
    return name != nullptr ? reinterpret_cast<const char *>(name) : "(no GL_RENDERER)";
}

// More than a loaded machine's stall of a glFinish with nothing to wait for.
constexpr double kStatusLieMs = 100;

Creation fencesSignalAtCreation(GlContext &gl) {
    using Clock = std::chrono::steady_clock;
    // More work each round until a fence is seen unsignalled: on a loaded or
    // slow machine a little work may finish before its fence is read. Only
    // work whose draw calls themselves took a second, and whose fence was
    // signalled at once all the same, was rendered inside the calls.
    const bool counted = gl.counter != nullptr;
    for (int draws = 1; draws <= kMostDraws; draws *= 2) {
        Clock::time_point start = Clock::now();
        unsigned long long expected = 0;
        if (counted) {
            expected = queueCountedWork(gl, draws);
        } else {
            queueHeavyWork(gl, draws);
        }
        double drawMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EGLSyncKHR marker = createMarker(gl);
        bool signalled = marker != EGL_NO_SYNC_KHR && markerSignalled(gl, marker);
        // Read after the status: short of the work now, it was then too.
        bool done = !counted || countedSoFar(gl) >= expected;
        destroyMarker(gl, marker);
        Clock::time_point finish = Clock::now();
        glFinish();
        // Work that glFinish then waited for long after the status said
        // signalled was not done in the draw calls: a status that lies.
        double finishMs = std::chrono::duration<double, std::milli>(Clock::now() - finish).count();
        if (!signalled || !done || finishMs > 2 * drawMs + kStatusLieMs) {
            return {};
        }
        if (drawMs >= 1000) {
            return {true, counted, drawMs};
        }
    }
    // Signalled after every batch, none of whose draw calls took a second:
    // no evidence that the work was done inside them.
    return {};
}

EGLSyncKHR createMarker(const GlContext &gl) {
    static auto create = eglProc<PFNEGLCREATESYNCKHRPROC>("eglCreateSyncKHR");
    return create(gl.display, EGL_SYNC_FENCE_KHR, nullptr);
}

bool markerSignalled(const GlContext &gl, EGLSyncKHR marker) {
    static auto getAttrib = eglProc<PFNEGLGETSYNCATTRIBKHRPROC>("eglGetSyncAttribKHR");
    EGLint status = 0;
    getAttrib(gl.display, marker, EGL_SYNC_STATUS_KHR, &status);
    return status == EGL_SIGNALED_KHR;
}

void destroyMarker(const GlContext &gl, EGLSyncKHR marker) {
    static auto destroy = eglProc<PFNEGLDESTROYSYNCKHRPROC>("eglDestroySyncKHR");
    destroy(gl.display, marker);
}

}  // namespace proof
