package com.velmar.lumarix.photoeditor;

// Declared as an app would, as a static method.
public class FilterStack {
    static native void nativeEglSetFenceAndWait();
}
