// The window systems under offscreen_gl's windows: a connection to the
// platform's server and one window on it, for EGL. Internal to offscreen_gl.
#ifndef NATIVE_WINDOW_H
#define NATIVE_WINDOW_H

#include <EGL/egl.h>

#include <string>
#include <vector>

#include "offscreen_gl.h"

namespace gltest {

struct NativeWindow;

// Connects to the platform's server (DISPLAY, WAYLAND_DISPLAY): the EGL
// platform and native display to open EGL on. nullptr on failure, saying why.
NativeWindow *connectNative(Platform platform, EGLenum *eglPlatform, void **nativeDisplay,
                            std::string *error);
// Makes a width x height window for EGL surfaces of the config, shown on
// the server: its native window handle, or nullptr saying why.
void *createNativeWindow(NativeWindow *native, EGLDisplay display, EGLConfig config, int width,
                         int height, std::string *error);
// Reads what the server shows of the window, as glReadPixels would give it
// (RGBA, bottom row first, alpha 255). False where the server cannot say.
bool readNativeWindow(NativeWindow *native, std::vector<unsigned char> *rgba);
void closeNative(NativeWindow *native);

}  // namespace gltest

#endif
