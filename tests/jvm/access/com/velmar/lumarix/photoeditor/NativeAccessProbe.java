package com.velmar.lumarix.photoeditor;

// The least an app does: makes the class that loads the library and calls
// the entry (with no GL context current, it returns at once). A JDK that
// refuses native access raises in the class's initialiser, which ends this
// with the JDK's own message.
public final class NativeAccessProbe {
    public static void main(String[] args) {
        new FilterStack().nativeEglSetFenceAndWait();
        System.out.println("native access: the library loaded, and the entry returned");
    }
}
