/*
 * Talks to the X server or the Wayland compositor to give EGL a display and a window to draw on.
 * connectNative() comes first and hands out the platform and display; createNativeWindow() follows
 * once an EGL config is chosen; closeNative() comes last, after EGL has let go of both. Wayland's
 * answers arrive in listener callbacks that write into the NativeWindow passed as their data, and
 * they run only while events are being dispatched, so the code waits on the fields they set.
 * Reading pixels back works on X11 alone.
 */
#include "native_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace gltest {

// One struct serves both systems, and only the fields of the chosen one are filled. Null or 0
// means not made, which closeNative() relies on to release a half-built window.
struct NativeWindow {
    WindowSystem system;
    // The size asked for at creation, which readNativeWindow() reads back; later resizes are not
    // followed.
    int width = 0, height = 0;
    // X11
    Display *x11 = nullptr;
    Window x11Window = 0;
    Colormap colormap = 0;
    // Wayland
    wl_display *wayland = nullptr;
    wl_registry *registry = nullptr;
    wl_compositor *compositor = nullptr;
    xdg_wm_base *shell = nullptr;
    wl_surface *surface = nullptr;
    xdg_surface *shellSurface = nullptr;
    xdg_toplevel *toplevel = nullptr;
    wl_egl_window *eglWindow = nullptr;
    // Set by onConfigure(); createNativeWindow() dispatches events until it is true.
    bool configured = false;
};

namespace {

// Runs once for each global the compositor announces and binds the two that are needed. One that
// is not announced leaves its field null, which connectNative() checks after its roundtrip.
void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
    auto *native = static_cast<NativeWindow *>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        native->compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        native->shell =
            static_cast<xdg_wm_base *>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}
// Does nothing, but the slot must be filled: libwayland cannot deliver an event to a null handler.
void onGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

// The pong must return the ping's serial; a compositor may treat a client that does not answer as
// hung.
void onPing(void *, xdg_wm_base *shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShell = {onPing};

// The configure must be acknowledged with its own serial before the surface gets its first buffer,
// otherwise the compositor raises a protocol error.
void onConfigure(void *data, xdg_surface *surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<NativeWindow *>(data)->configured = true;
}
const xdg_surface_listener kShellSurface = {onConfigure};

// The window keeps the size it asked for, whatever the compositor suggests.
void onToplevelConfigure(void *, xdg_toplevel *, int32_t, int32_t, wl_array *) {}
// A close request from the user is ignored; the window lives until closeNative().
void onToplevelClose(void *, xdg_toplevel *) {}
// Events of later versions than the one bound; never sent.
void onToplevelBounds(void *, xdg_toplevel *, int32_t, int32_t) {}
void onToplevelCapabilities(void *, xdg_toplevel *, wl_array *) {}
// The handlers stand in the order of the protocol's events, which is how libwayland picks them.
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onToplevelClose, onToplevelBounds,
                                         onToplevelCapabilities};

// Takes one colour out of a pixel and scales it to 0..255 whatever its width. With mask 0xF800 the
// shift is 11 and top is 31, so a field of 16 gives 16 * 255 / 31 = 131 and 31 gives 255; an
// eight-bit field comes out unchanged.
int channel(unsigned long pixel, unsigned long mask) {
    // Counting the trailing zeros of 0 is undefined, and top would be a zero divisor.
    if (mask == 0) {
        return 0;
    }
    int shift = __builtin_ctzl(mask);
    unsigned long top = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

// Matches the whole name, case included. Any other name, "default" among them, returns false and
// leaves *system as it was.
bool windowSystemNamed(const char *name, WindowSystem *system) {
    const struct {
        const char *name;
        WindowSystem system;
    } kSystems[] = {{"surfaceless", WindowSystem::Surfaceless},
                    {"x11", WindowSystem::X11},
                    {"wayland", WindowSystem::Wayland}};
    for (const auto &known : kSystems) {
        if (strcmp(name, known.name) == 0) {
            *system = known.system;
            return true;
        }
    }
    return false;
}

// The caller owns the result and releases it with closeNative(). On failure it is null, *error
// says why, nothing stays open, and eglPlatform and nativeDisplay are not written.
NativeWindow *connectNative(WindowSystem system, EGLenum *eglPlatform, void **nativeDisplay,
                            std::string *error) {
    if (system != WindowSystem::X11 && system != WindowSystem::Wayland) {
        *error = "surfaceless has no window server";
        return nullptr;
    }
    auto *native = new NativeWindow{};
    native->system = system;
    if (system == WindowSystem::X11) {
        native->x11 = XOpenDisplay(nullptr);
        if (native->x11 == nullptr) {
            *error = "cannot open the X display (DISPLAY is not a running server)";
            delete native;
            return nullptr;
        }
        *eglPlatform = EGL_PLATFORM_X11_KHR;
        *nativeDisplay = native->x11;
    } else {
        native->wayland = wl_display_connect(nullptr);
        if (native->wayland == nullptr) {
            *error = "cannot connect to the Wayland compositor (WAYLAND_DISPLAY, XDG_RUNTIME_DIR)";
            delete native;
            return nullptr;
        }
        native->registry = wl_display_get_registry(native->wayland);
        wl_registry_add_listener(native->registry, &kRegistry, native);
        // Blocks until the compositor has handled the requests so far, so onGlobal() has seen the
        // announced globals before the check below.
        wl_display_roundtrip(native->wayland);
        if (native->compositor == nullptr || native->shell == nullptr) {
            *error = "the compositor offers no wl_compositor or no xdg_wm_base";
            // The connection and the registry are open by now, so a plain delete, as in the
            // failures above, would leak them.
            closeNative(native);
            return nullptr;
        }
        xdg_wm_base_add_listener(native->shell, &kShell, native);
        *eglPlatform = EGL_PLATFORM_WAYLAND_KHR;
        *nativeDisplay = native->wayland;
    }
    return native;
}

// Returns the X window's id cast to a pointer, or the wl_egl_window, and null on failure. What was
// made stays in native, which keeps ownership, so the caller must not free the result.
void *createNativeWindow(NativeWindow *native, EGLDisplay display, EGLConfig config, int width,
                         int height, std::string *error) {
    native->width = width;
    native->height = height;
    if (native->system == WindowSystem::X11) {
        // A window of the config's own visual, so that EGL can render to it.
        EGLint visualId = 0;
        eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visualId);
        XVisualInfo wanted{};
        wanted.visualid = static_cast<VisualID>(visualId);
        int found = 0;
        XVisualInfo *visual = XGetVisualInfo(native->x11, VisualIDMask, &wanted, &found);
        if (visual == nullptr || found < 1) {
            *error = "no X visual for the EGL config";
            return nullptr;
        }
        Window root = RootWindow(native->x11, visual->screen);
        // A window takes its parent's colormap by default, which X refuses when the visuals
        // differ, so this one gets a colormap of its own visual.
        native->colormap = XCreateColormap(native->x11, root, visual->visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = native->colormap;
        // Asks for the MapNotify that the loop below waits for; without it the loop would not end.
        attributes.event_mask = StructureNotifyMask;
        native->x11Window =
            XCreateWindow(native->x11, root, 0, 0, width, height, 0, visual->depth, InputOutput,
                          visual->visual, CWColormap | CWEventMask, &attributes);
        XFree(visual);
        XStoreName(native->x11, native->x11Window, "lumarix eglfence");
        XMapWindow(native->x11, native->x11Window);
        // Discards events until the window is mapped, since X cannot read the image of an unmapped
        // one.
        for (XEvent event; XNextEvent(native->x11, &event) == 0 && event.type != MapNotify;) {
        }
        return reinterpret_cast<void *>(native->x11Window);
    }
    native->surface = wl_compositor_create_surface(native->compositor);
    native->shellSurface = xdg_wm_base_get_xdg_surface(native->shell, native->surface);
    xdg_surface_add_listener(native->shellSurface, &kShellSurface, native);
    native->toplevel = xdg_surface_get_toplevel(native->shellSurface);
    xdg_toplevel_add_listener(native->toplevel, &kToplevel, native);
    xdg_toplevel_set_title(native->toplevel, "lumarix eglfence");
    // A commit with no buffer attached tells the compositor that the toplevel is set up and asks
    // for its first configure.
    wl_surface_commit(native->surface);
    while (!native->configured) {
        // Dispatching blocks for events and runs the callbacks, onConfigure() among them; a
        // negative result means that the connection failed.
        if (wl_display_dispatch(native->wayland) < 0) {
            *error = "the compositor closed the connection before configuring the window";
            return nullptr;
        }
    }
    native->eglWindow = wl_egl_window_create(native->surface, width, height);
    return native->eglWindow;
}

namespace {

// A width x height region at (left, top) of an X window, as glReadPixels
// gives it.
bool readX11(Display *display, Window window, int left, int top, int width, int height,
             std::vector<unsigned char> *rgba) {
    // The region must lie inside a viewable window: X answers anything else with an error, and
    // Xlib's default handler for that ends the process.
    XImage *image = XGetImage(display, window, left, top, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    // Fills everything with 255 so that alpha is opaque; the loop writes just the three colour
    // bytes.
    rgba->assign(static_cast<size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            // X gives the top row first and glReadPixels the bottom one, so rows are flipped: in a
            // 640 x 480 image, y = 0 and x = 2 land at (479 * 640 + 2) * 4 = 1226248.
            unsigned char *out = &(*rgba)[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            out[0] = static_cast<unsigned char>(channel(pixel, image->red_mask));
            out[1] = static_cast<unsigned char>(channel(pixel, image->green_mask));
            out[2] = static_cast<unsigned char>(channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return true;
}

}  // namespace

bool readNativeWindow(NativeWindow *native, std::vector<unsigned char> *rgba) {
    return native != nullptr && native->system == WindowSystem::X11 &&
           readX11(native->x11, native->x11Window, 0, 0, native->width, native->height, rgba);
}

// Opens a connection of its own for each call, so the window may belong to another client; it
// needs only the id.
bool readX11Window(unsigned long window, int left, int top, int width, int height,
                   std::vector<unsigned char> *rgba) {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    bool read = readX11(display, static_cast<Window>(window), left, top, width, height, rgba);
    XCloseDisplay(display);
    return read;
}

// Accepts null and a half-built window. Wayland objects go before those they were made from, since
// destroying xdg_wm_base or a wl_surface while its role objects live is a protocol error. EGL's
// surface must be gone already.
void closeNative(NativeWindow *native) {
    if (native == nullptr) {
        return;
    }
    if (native->x11 != nullptr) {
        if (native->x11Window != 0) {
            XDestroyWindow(native->x11, native->x11Window);
        }
        if (native->colormap != 0) {
            XFreeColormap(native->x11, native->colormap);
        }
        XCloseDisplay(native->x11);
    }
    if (native->wayland != nullptr) {
        if (native->eglWindow != nullptr) {
            wl_egl_window_destroy(native->eglWindow);
        }
        if (native->toplevel != nullptr) {
            xdg_toplevel_destroy(native->toplevel);
        }
        if (native->shellSurface != nullptr) {
            xdg_surface_destroy(native->shellSurface);
        }
        if (native->surface != nullptr) {
            wl_surface_destroy(native->surface);
        }
        if (native->shell != nullptr) {
            xdg_wm_base_destroy(native->shell);
        }
        if (native->compositor != nullptr) {
            wl_compositor_destroy(native->compositor);
        }
        if (native->registry != nullptr) {
            wl_registry_destroy(native->registry);
        }
        // Last, because the destroy requests above travel over this connection.
        wl_display_disconnect(native->wayland);
    }
    delete native;
}

}  // namespace gltest
