// JNI side of GlTestContext: makes a Mesa GLES2 context current on the Java
// thread that calls open(), and keeps one marker fence.
#include <jni.h>

#include <vector>

#include "lumarix_eglfence.h"
#include "offscreen_gl.h"

namespace {
gltest::OffscreenGl gl;
EGLSyncKHR marker = EGL_NO_SYNC_KHR;

void dropMarker() {
    if (marker != EGL_NO_SYNC_KHR) {
        gltest::destroyMarker(gl, marker);
        marker = EGL_NO_SYNC_KHR;
    }
}
}  // namespace

extern "C" {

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
    return env->NewStringUTF(gltest::renderer());
}

JNIEXPORT jstring JNICALL
Java_com_velmar_lumarix_photoeditor_GlTestContext_whyMarkersCannotShow(JNIEnv *env, jclass) {
    const char *why = gltest::whyMarkersCannotShow(gl);
    return why != nullptr ? env->NewStringUTF(why) : nullptr;
}

JNIEXPORT jboolean JNICALL
Java_com_velmar_lumarix_photoeditor_GlTestContext_fenceSyncSupported(JNIEnv *, jclass) {
    return IsEglKHRFenceSyncSupported();
}

JNIEXPORT jboolean JNICALL
Java_com_velmar_lumarix_photoeditor_GlTestContext_queueWorkThenMarker(JNIEnv *, jclass) {
    dropMarker();
    marker = gltest::queueWorkThenMarker(gl);
    return marker != EGL_NO_SYNC_KHR;
}

JNIEXPORT jboolean JNICALL
Java_com_velmar_lumarix_photoeditor_GlTestContext_markerSignalled(JNIEnv *, jclass) {
    return marker != EGL_NO_SYNC_KHR && gltest::markerSignalled(gl, marker);
}

JNIEXPORT jstring JNICALL
Java_com_velmar_lumarix_photoeditor_GlTestContext_heavyOutputWrong(JNIEnv *env, jclass) {
    std::string wrong = gltest::checkHeavyOutput(gl);
    return wrong.empty() ? nullptr : env->NewStringUTF(wrong.c_str());
}

JNIEXPORT jint JNICALL Java_com_velmar_lumarix_photoeditor_GlTestContext_shownPixel(
    JNIEnv *, jclass, jlong window, jint x, jint y) {
    std::vector<unsigned char> rgba;
    if (!gltest::readX11Window(static_cast<unsigned long>(window), x, y, 1, 1, &rgba)) {
        return -1;
    }
    return rgba[0] << 16 | rgba[1] << 8 | rgba[2];
}

JNIEXPORT void JNICALL Java_com_velmar_lumarix_photoeditor_GlTestContext_close(JNIEnv *, jclass) {
    dropMarker();
    gltest::closeOffscreenGl(gl);
}
}
