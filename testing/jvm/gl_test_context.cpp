// JNI side of GlTestContext: makes a Mesa GLES2 context current on the Java
// thread that calls open(), and runs the wait proof around a Java wait.
#include <jni.h>

#include <vector>

#include "driver_row.h"
#include "gl_context.h"
#include "lumarix_eglfence.h"

namespace {
// The one context that open() fills, proveWait() draws its rounds in and close() releases, so
// open() must have succeeded before a proof, on the same thread, since a GL context is current per
// thread.
gltest::GlContext gl;
}  // namespace

extern "C" {

// Null means success; a string is the error text.
JNIEXPORT jstring JNICALL Java_com_velmar_lumarix_photoeditor_GlTestContext_open(JNIEnv *env,
                                                                                 jclass) {
    std::string error;
    if (gltest::openOffscreenGl(gl, 32, 32, &error)) {
        return nullptr;
    }
    return env->NewStringUTF(error.c_str());
}

JNIEXPORT jstring JNICALL Java_com_velmar_lumarix_photoeditor_GlTestContext_renderer(JNIEnv *env,
                                                                                     jclass) {
    return env->NewStringUTF(proof::renderer());
}

JNIEXPORT jboolean JNICALL
Java_com_velmar_lumarix_photoeditor_GlTestContext_fenceSyncSupported(JNIEnv *, jclass) {
    return IsEglKHRFenceSyncSupported();
}

JNIEXPORT jstring JNICALL
Java_com_velmar_lumarix_photoeditor_GlTestContext_proveWait(JNIEnv *env, jclass, jobject wait) {
    jmethodID run = env->GetMethodID(env->GetObjectClass(wait), "run", "()V");
    bool thrown = false;
    proof::Verdict verdict = gltest::judgeWaitAgainstRow(proof::observeWait(
        gl,
        [&] {
            // A Java exception stays pending after the call, and JNI allows hardly any call while
            // one is. Once the wait has thrown, the later rounds therefore skip it, and the
            // verdict they lead to is dropped below.
            if (!thrown) {
                env->CallVoidMethod(wait, run);
                thrown = env->ExceptionCheck();
            }
        },
        proof::kQuickRounds, gltest::judgedByTiming()));
    if (thrown) {
        return nullptr;  // the wait's exception reaches the caller
    }
    return env->NewStringUTF(((verdict.passed ? "pass: " : "fail: ") + verdict.message).c_str());
}

JNIEXPORT jint JNICALL Java_com_velmar_lumarix_photoeditor_GlTestContext_shownPixel(
    JNIEnv *, jclass, jlong window, jint x, jint y) {
    std::vector<unsigned char> rgba;
    if (!gltest::readX11Window(static_cast<unsigned long>(window), x, y, 1, 1, &rgba)) {
        return -1;
    }
    // Packed as 0xRRGGBB with alpha left out: 255, 128, 0 gives 0xFF8000. The result is never
    // negative, so -1 can only mean that the window could not be read.
    return rgba[0] << 16 | rgba[1] << 8 | rgba[2];
}

JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_GlTestContext_close(JNIEnv *, jclass) {
    gltest::closeGl(gl);
}
}
