package com.velmar.lumarix.photoeditor;

// Declared as an app would, as an instance method.
public class FilterStack {
    native void nativeEglSetFenceAndWait();
}
