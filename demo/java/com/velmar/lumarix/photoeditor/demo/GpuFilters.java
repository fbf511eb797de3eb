package com.velmar.lumarix.photoeditor.demo;

// The demo's GPU side: a generated photo and filter passes in GLES2.
final class GpuFilters {
    static final int GENERATE = 0, BLUR_HORIZONTAL = 1, BLUR_VERTICAL = 2, GRADE = 3;

    static {
        System.loadLibrary("photo_demo_gpu");
    }

    static native String open(int width, int height, String platform);  // null on success, else why not
    static native String renderer();
    static native boolean fenceSyncSupported();
    static native void apply(int pass);           // into the image; nothing is flushed
    static native void applyToScratch(int pass);  // the same work, image left as it is
    static native void finish();                  // glFinish
    static native void show();                    // the image onto the window, and a swap (none offscreen)
    static native void read(int[] argb);
    static native void close();
}
