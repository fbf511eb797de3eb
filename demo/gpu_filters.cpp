// Native side of the demo's GpuFilters: a generated photo and filter passes
// rendered with GLES2 into offscreen textures, on a Mesa surfaceless context
// or on a window of a platform's server, where each pass is shown.
#include <jni.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gl_context.h"
#include "lumarix_eglfence.h"

namespace {

// A stand-in photo: sky, sun, hills and a little grain.
const char kGenerateShader[] = R"(
precision highp float;
varying vec2 uv;
float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }
void main() {
    vec3 sky = mix(vec3(0.95, 0.55, 0.30), vec3(0.20, 0.35, 0.75), uv.y);
    float sun = smoothstep(0.16, 0.14, distance(uv, vec2(0.70, 0.62)));
    vec3 color = mix(sky, vec3(1.0, 0.92, 0.6), sun);
    float hill = 0.30 + 0.08 * sin(uv.x * 9.0) + 0.05 * sin(uv.x * 23.0 + 1.3);
    color = mix(color, vec3(0.12, 0.38, 0.18) * (0.6 + uv.y), step(uv.y, hill));
    color += (hash(uv * 512.0) - 0.5) * 0.08;
    gl_FragColor = vec4(color, 1.0);
})";

// Nine-tap Gaussian, one direction per pass.
const char kBlurShader[] = R"(
precision highp float;
varying vec2 uv;
uniform sampler2D image;
uniform vec2 step;
void main() {
    vec4 sum = texture2D(image, uv) * 0.2270270270;
    sum += (texture2D(image, uv + step * 1.3846153846) + texture2D(image, uv - step * 1.3846153846)) * 0.3162162162;
    sum += (texture2D(image, uv + step * 3.2307692308) + texture2D(image, uv - step * 3.2307692308)) * 0.0702702703;
    gl_FragColor = sum;
})";

// A warm colour grade: contrast, saturation, lift and a vignette.
const char kGradeShader[] = R"(
precision highp float;
varying vec2 uv;
uniform sampler2D image;
void main() {
    vec3 c = texture2D(image, uv).rgb;
    c = (c - 0.5) * 1.15 + 0.5;
    float luma = dot(c, vec3(0.299, 0.587, 0.114));
    c = mix(vec3(luma), c, 1.3) * vec3(1.06, 1.0, 0.90) + vec3(0.02, 0.01, 0.0);
    c *= 1.0 - 0.45 * pow(distance(uv, vec2(0.5)) * 1.3, 2.0);
    gl_FragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
})";

// The image as it is, onto the window.
const char kShowShader[] = R"(
precision highp float;
varying vec2 uv;
uniform sampler2D image;
void main() { gl_FragColor = texture2D(image, uv); })";

enum Pass { Generate, BlurHorizontal, BlurVertical, Grade, PassCount };

struct Target {
    GLuint texture = 0, framebuffer = 0;
};

gltest::GlContext gl;
bool onWindow = false;
GLuint programs[PassCount], showProgram;
Target targets[3];  // two for the image, one for scratch renders
int current = 0;    // which target holds the image

// Renders one pass (or the show) from the image into the framebuffer;
// nothing is flushed.
void render(GLuint program, GLuint framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, targets[current].texture);
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    GLint step = glGetUniformLocation(program, "step");
    if (program == programs[BlurHorizontal]) {
        glUniform2f(step, 1.0f / gl.width, 0.0f);
    } else if (program == programs[BlurVertical]) {
        glUniform2f(step, 0.0f, 1.0f / gl.height);
    }
    glBindBuffer(GL_ARRAY_BUFFER, gl.quad);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace

extern "C" {

// Opens the context on the platform of that name: surfaceless, or a window
// of width x height on the platform's server.
JNIEXPORT jstring JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_open(
    JNIEnv *env, jclass, jint width, jint height, jstring platformName) {
    const char *name = env->GetStringUTFChars(platformName, nullptr);
    gltest::WindowSystem platform;
    bool known = gltest::windowSystemNamed(name, &platform);
    env->ReleaseStringUTFChars(platformName, name);
    if (!known) {
        return env->NewStringUTF("no such platform");
    }
    onWindow = platform != gltest::WindowSystem::Surfaceless;
    std::string error;
    if (!(onWindow ? gltest::openWindowGl(gl, platform, width, height, &error)
                   : gltest::openOffscreenGl(gl, width, height, &error))) {
        return env->NewStringUTF(error.c_str());
    }
    const char *sources[PassCount] = {kGenerateShader, kBlurShader, kBlurShader, kGradeShader};
    for (int pass = 0; pass < PassCount; pass++) {
        if ((programs[pass] = proof::buildQuadProgram(sources[pass])) == 0) {
            return env->NewStringUTF("a filter shader does not build");
        }
    }
    if ((showProgram = proof::buildQuadProgram(kShowShader)) == 0) {
        return env->NewStringUTF("the show shader does not build");
    }
    for (Target &target : targets) {
        // Linear: the blur samples between texels.
        if (proof::makeRenderTarget(width, height, GL_LINEAR, &target.texture,
                                    &target.framebuffer) != GL_FRAMEBUFFER_COMPLETE) {
            return env->NewStringUTF("a filter target's framebuffer is incomplete");
        }
    }
    glViewport(0, 0, width, height);
    return nullptr;
}

JNIEXPORT jstring JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_renderer(JNIEnv *env,
                                                                                       jclass) {
    return env->NewStringUTF(proof::renderer());
}

// Renders pass `pass` (0 generate, 1 and 2 blur, 3 grade) into the image.
JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_apply(JNIEnv *, jclass,
                                                                                 jint pass) {
    int next = 1 - current;
    render(programs[pass], targets[next].framebuffer);
    current = next;
}

// Renders the same pass into a scratch target, leaving the image as it is.
JNIEXPORT void JNICALL
Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_applyToScratch(JNIEnv *, jclass, jint pass) {
    render(programs[pass], targets[2].framebuffer);
}

// Shows the image in the window, where there is one, and swaps.
JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_show(JNIEnv *, jclass) {
    if (onWindow) {
        render(showProgram, 0);
        gltest::swapBuffers(gl);
    }
}

JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_finish(JNIEnv *,
                                                                                  jclass) {
    glFinish();
}

// The image as packed ARGB, top row first: offscreen, the image itself; on a
// window, what the window shows. X11 says what its server shows, read until
// the present has landed (zink's may come late); elsewhere it is the
// window's buffer, drawn again and read before its swap.
JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_read(JNIEnv *env, jclass,
                                                                                jintArray argb) {
    std::vector<unsigned char> rgba(static_cast<size_t>(gl.width) * gl.height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, targets[current].framebuffer);
    glReadPixels(0, 0, gl.width, gl.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (onWindow) {
        std::vector<unsigned char> shown;
        bool fromServer = false;
        for (int tries = 0; tries < 50 && gltest::readShownPixels(gl, &shown); tries++) {
            fromServer = true;
            bool same = true;
            for (size_t i = 0; i < shown.size() && same; i += 4) {
                same = shown[i] == rgba[i] && shown[i + 1] == rgba[i + 1] &&
                       shown[i + 2] == rgba[i + 2];
            }
            if (same) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!fromServer) {
            render(showProgram, 0);
            shown.resize(rgba.size());
            glReadPixels(0, 0, gl.width, gl.height, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
            gltest::swapBuffers(gl);
        }
        rgba = shown;
    }
    std::vector<jint> pixels(static_cast<size_t>(gl.width) * gl.height);
    for (int y = 0; y < gl.height; y++) {
        const unsigned char *row = &rgba[static_cast<size_t>(gl.height - 1 - y) * gl.width * 4];
        for (int x = 0; x < gl.width; x++) {
            const unsigned char *p = row + x * 4;
            pixels[static_cast<size_t>(y) * gl.width + x] =
                static_cast<jint>(0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]);
        }
    }
    env->SetIntArrayRegion(argb, 0, static_cast<jsize>(pixels.size()), pixels.data());
}

// Other native code asks the library directly.
JNIEXPORT jboolean JNICALL
Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_fenceSyncSupported(JNIEnv *, jclass) {
    return IsEglKHRFenceSyncSupported();
}

JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_close(JNIEnv *, jclass) {
    gltest::closeGl(gl);
}
}
