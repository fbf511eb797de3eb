package com.velmar.lumarix.photoeditor;

// Test-only: a real EGL context on the calling Java thread, and a marker fence
// to see whether queued GPU work has finished.
final class GlTestContext {
    static native String open();  // null on success, else why not
    static native String renderer();              // GL_RENDERER: which driver runs
    static native String whyMarkersCannotShow();  // null where a marker can show the wait
    static native boolean fenceSyncSupported();
    static native boolean queueWorkThenMarker();
    static native boolean markerSignalled();
    static native String heavyOutputWrong();      // null where the queued work drew the right pixels
    static native void close();
    // What the X server (DISPLAY) shows at (x, y) of an X window, as 0xRRGGBB;
    // -1 where it cannot say.
    static native int shownPixel(long window, int x, int y);
}
