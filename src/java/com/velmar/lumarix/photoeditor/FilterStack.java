package com.velmar.lumarix.photoeditor;

// The photo editor's filter stack, reduced to what the demo needs.
public class FilterStack {
    static {
        System.loadLibrary("jni_lumarix_eglfence");
    }

    // Blocks until the GPU has finished every command issued so far on this
    // thread's EGL context.
    public native void nativeEglSetFenceAndWait();
}
