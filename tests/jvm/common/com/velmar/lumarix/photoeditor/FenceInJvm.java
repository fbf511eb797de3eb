package com.velmar.lumarix.photoeditor;

import java.lang.reflect.Modifier;

// Loads the library into a real JVM and calls the native method as the photo
// editor does. Compiled once against each declaration of FilterStack; the
// argument names the one expected.
public final class FenceInJvm {
    private static int passed, failed;

    private static void check(String what, boolean ok) {
        System.out.println((ok ? "ok:   " : "FAIL: ") + what);
        if (ok) passed++; else failed++;
    }

    public static void main(String[] args) throws Exception {
        String form = args[0];
        boolean isStatic = Modifier.isStatic(
                FilterStack.class.getDeclaredMethod("nativeEglSetFenceAndWait").getModifiers());
        check("FilterStack declares the method " + form, isStatic == form.equals("static"));

        System.loadLibrary("jni_lumarix_eglfence");
        System.loadLibrary("fence_gl_test");
        String error = GlTestContext.open();
        check("EGL context current on the Java thread" + (error == null ? "" : ": " + error), error == null);
        if (error != null) finish();

        FilterStack stack = new FilterStack();
        try {
            stack.nativeEglSetFenceAndWait();  // javac emits invokestatic for the static form
            check("the native method binds by its exported name", true);
        } catch (UnsatisfiedLinkError e) {
            check("the native method binds by its exported name: " + e, false);
            finish();
        }
        check("fence sync is supported on Mesa", GlTestContext.fenceSyncSupported());

        for (int round = 0; round < 3; round++) {
            boolean busy = GlTestContext.queueWorkThenMarker();
            check("round " + round + ": GPU busy with a marker queued behind the work", busy);
            stack.nativeEglSetFenceAndWait();
            check("round " + round + ": the marker has signalled once the call returns",
                  busy && GlTestContext.markerSignalled());
        }

        int calls = Integer.parseInt(args[1]);
        Throwable thrown = null;
        try {
            for (int i = 0; i < calls; i++) {
                stack.nativeEglSetFenceAndWait();
            }
        } catch (Throwable t) {
            thrown = t;
        }
        check(calls + " more calls raise nothing" + (thrown == null ? "" : ": " + thrown), thrown == null);
        GlTestContext.close();
        finish();
    }

    private static void finish() {
        System.out.println("FenceInJvm: " + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
