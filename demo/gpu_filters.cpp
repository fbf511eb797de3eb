// Native side of the demo's GpuFilters: a generated photo and filter passes
// rendered with GLES2 into offscreen textures on a Mesa surfaceless context.
#include <jni.h>

#include <string>
#include <vector>

#include "lumarix_eglfence.h"
#include "offscreen_gl.h"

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

enum Pass { Generate, BlurHorizontal, BlurVertical, Grade, PassCount };

struct Target {
    GLuint texture = 0, framebuffer = 0;
};

gltest::OffscreenGl gl;
GLuint programs[PassCount];
Target targets[3];  // two for the image, one for scratch renders
int current = 0;    // which target holds the image

Target makeTarget(int width, int height) {
    Target target;
    glGenTextures(1, &target.texture);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    return target;
}

// Renders one pass from the image into `into`; nothing is flushed.
void render(Pass pass, const Target &into) {
    glBindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
    glUseProgram(programs[pass]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, targets[current].texture);
    glUniform1i(glGetUniformLocation(programs[pass], "image"), 0);
    GLint step = glGetUniformLocation(programs[pass], "step");
    if (pass == BlurHorizontal) {
        glUniform2f(step, 1.0f / gl.width, 0.0f);
    } else if (pass == BlurVertical) {
        glUniform2f(step, 0.0f, 1.0f / gl.height);
    }
    glBindBuffer(GL_ARRAY_BUFFER, gl.quad);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_open(JNIEnv *env,
                                                                                   jclass,
                                                                                   jint width,
                                                                                   jint height) {
    std::string error;
    if (!gltest::openOffscreenGl(gl, width, height, &error)) {
        return env->NewStringUTF(error.c_str());
    }
    const char *sources[PassCount] = {kGenerateShader, kBlurShader, kBlurShader, kGradeShader};
    for (int pass = 0; pass < PassCount; pass++) {
        if ((programs[pass] = gltest::buildQuadProgram(sources[pass])) == 0) {
            return env->NewStringUTF("a filter shader does not build");
        }
    }
    for (Target &target : targets) {
        target = makeTarget(width, height);
    }
    glViewport(0, 0, width, height);
    return nullptr;
}

JNIEXPORT jstring JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_renderer(JNIEnv *env,
                                                                                       jclass) {
    return env->NewStringUTF(gltest::renderer());
}

// Renders pass `pass` (0 generate, 1 and 2 blur, 3 grade) into the image.
JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_apply(JNIEnv *, jclass,
                                                                                 jint pass) {
    int next = 1 - current;
    render(static_cast<Pass>(pass), targets[next]);
    current = next;
}

// Renders the same pass into a scratch target, leaving the image as it is.
JNIEXPORT void JNICALL
Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_applyToScratch(JNIEnv *, jclass, jint pass) {
    render(static_cast<Pass>(pass), targets[2]);
}

JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_finish(JNIEnv *,
                                                                                  jclass) {
    glFinish();
}

// The image as packed ARGB, top row first.
JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_demo_GpuFilters_read(JNIEnv *env, jclass,
                                                                                jintArray argb) {
    std::vector<unsigned char> rgba(static_cast<size_t>(gl.width) * gl.height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, targets[current].framebuffer);
    glReadPixels(0, 0, gl.width, gl.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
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
    gltest::closeOffscreenGl(gl);
}
}
