package com.velmar.lumarix.photoeditor;

// Test-only: a real EGL context on the calling Java thread, and the wait
// proof run around a Java wait.
final class GlTestContext {
    static native String open();  // null on success, else why not
    static native String renderer();  // GL_RENDERER: which driver runs
    static native boolean fenceSyncSupported();
    // Runs the wait proof with wait as the wait, judged against the driver's
    // row of cmake/driver-faults.txt: the verdict, starting "pass: " or "fail: ".
    static native String proveWait(Runnable wait);
    static native void close();
    // What the X server (DISPLAY) shows at (x, y) of an X window, as 0xRRGGBB;
    // -1 where it cannot say.
    static native int shownPixel(long window, int x, int y);
}
