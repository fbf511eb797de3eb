// The window systems the code knows, under gl_context's windows: a
// connection to the system's server and one window on it, for EGL (internal
// to gl_context), and what an X server shows of any window.
#ifndef NATIVE_WINDOW_H
#define NATIVE_WINDOW_H

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>
#include <vector>

namespace gltest {

// The window systems, as the system column of cmake/platforms.txt names
// them; a platform is any row of one.
enum class WindowSystem { Surfaceless, X11, Wayland };
// The window system of that name; false for a name that is none.
bool windowSystemNamed(const char *name, WindowSystem *system);

struct NativeWindow;

// Connects to the server of X11 or Wayland (DISPLAY, WAYLAND_DISPLAY): the
// EGL platform and native display to open EGL on. nullptr on failure, or for
// surfaceless, saying why.
NativeWindow *connectNative(WindowSystem system, EGLenum *eglPlatform, void **nativeDisplay,
                            std::string *error);
// Makes a width x height window for EGL surfaces of the config, shown on
// the server: its native window handle, or nullptr saying why.
void *createNativeWindow(NativeWindow *native, EGLDisplay display, EGLConfig config, int width,
                         int height, std::string *error);
// Reads what the server shows of the window, as glReadPixels would give it
// (RGBA, bottom row first, alpha 255). False where the server cannot say.
bool readNativeWindow(NativeWindow *native, std::vector<unsigned char> *rgba);
void closeNative(NativeWindow *native);
// What the X server (DISPLAY) shows of a width x height region at (left,
// top) of any X window, such as another framework's, as readNativeWindow
// gives it. False where it cannot say.
bool readX11Window(unsigned long window, int left, int top, int width, int height,
                   std::vector<unsigned char> *rgba);

}  // namespace gltest

#endif
