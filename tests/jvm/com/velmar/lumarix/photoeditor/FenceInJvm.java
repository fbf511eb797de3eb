package com.velmar.lumarix.photoeditor;

import java.lang.reflect.Modifier;

// Loads the library into a real JVM and calls the native method as the photo
// editor does. Compiled once against each declaration of FilterStack; the
// argument names the one expected.
public final class FenceInJvm {
    private static int passed, failed;
    // A fence wait that never returns fails the run within LUMARIX_WAIT_LIMIT
    // seconds, saying so, rather than holding it until CTest's time-out; and
    // so does anything still running LUMARIX_TEST_DEADLINE seconds after the
    // start. Both are lumarix_add_test's, as for the native watchdog.
    private static final long WAIT_LIMIT_SECONDS = limitSeconds("LUMARIX_WAIT_LIMIT");
    private static final long DEADLINE_SECONDS = limitSeconds("LUMARIX_TEST_DEADLINE");
    private static volatile long waitingSince;  // System.nanoTime() on entry; 0 outside a call
    private static final long START = System.nanoTime();

    private static void fenceAndWait(FilterStack stack) {
        waitingSince = System.nanoTime();
        stack.nativeEglSetFenceAndWait();  // javac emits invokestatic for the static form
        waitingSince = 0;
    }

    // Whole seconds in the environment variable; a day where unset.
    private static long limitSeconds(String name) {
        String text = System.getenv(name);
        return text != null && text.matches("[1-9][0-9]{0,4}") ? Long.parseLong(text) : 86400;
    }

    private static void startWatchdog() {
        long deadline = START + DEADLINE_SECONDS * 1_000_000_000L;
        Thread watchdog = new Thread(() -> {
            while (true) {
                long since = waitingSince, now = System.nanoTime();
                String hung = since != 0 && now - since > WAIT_LIMIT_SECONDS * 1_000_000_000L
                        ? "the fence wait did not return within " + WAIT_LIMIT_SECONDS + " s"
                        : now - deadline > 0 ? "the run did not finish within " + DEADLINE_SECONDS + " s, before its time-out"
                        : null;
                if (hung != null) {
                    System.out.println("FAIL: " + hung);
                    System.out.flush();
                    Runtime.getRuntime().halt(3);
                }
                try {
                    Thread.sleep(500);
                } catch (InterruptedException e) {
                    return;
                }
            }
        });
        watchdog.setDaemon(true);
        watchdog.start();
    }

    private static void check(String what, boolean ok) {
        System.out.println((ok ? "ok:   " : "FAIL: ") + what);
        if (ok) passed++; else failed++;
    }

    // The GL thread's stack: an app makes its GL thread, and the JVM's main
    // thread (320 KiB on 32-bit ARM) is too small for Mesa 25's eglInitialize.
    static final long GL_STACK_BYTES = 8L << 20;

    public static void main(String[] args) throws Exception {
        System.out.println("GL thread: 'gl', asking for a stack of " + (GL_STACK_BYTES >> 20) + " MiB");
        Throwable[] thrown = {null};
        Thread gl = new Thread(null, () -> {
            try {
                run(args);
            } catch (Throwable t) {
                thrown[0] = t;
            }
        }, "gl", GL_STACK_BYTES);
        gl.start();
        gl.join();
        if (thrown[0] != null) {
            check("the GL thread raised nothing: " + thrown[0], false);
            finish();
        }
    }

    private static void run(String[] args) throws Exception {
        if (args.length != 2 || !(args[0].equals("instance") || args[0].equals("static"))
            || !args[1].matches("[0-9]{1,9}")) {
            System.err.println("usage: FenceInJvm instance|static CALLS");
            System.exit(2);
        }
        startWatchdog();
        String form = args[0];
        boolean isStatic = Modifier.isStatic(
                FilterStack.class.getDeclaredMethod("nativeEglSetFenceAndWait").getModifiers());
        check("FilterStack declares the method " + form, isStatic == form.equals("static"));

        System.loadLibrary(System.getProperty("lumarix.library"));
        System.loadLibrary("fence_gl_test");
        String error = GlTestContext.open();
        check("EGL context current on the Java thread" + (error == null ? "" : ": " + error), error == null);
        if (error != null) finish();

        FilterStack stack = new FilterStack();
        try {
            fenceAndWait(stack);
            check("the native method binds by its exported name", true);
        } catch (UnsatisfiedLinkError e) {
            check("the native method binds by its exported name: " + e, false);
            finish();
        }
        check("fence sync is supported on Mesa", GlTestContext.fenceSyncSupported());
        System.out.println("renderer: " + GlTestContext.renderer());

        // The wait proof around the Java call, judged against the driver's row
        // of cmake/driver-faults.txt.
        String verdict = GlTestContext.proveWait(() -> fenceAndWait(stack));
        check("the wait proof: " + verdict, verdict != null && verdict.startsWith("pass: "));

        int calls = Integer.parseInt(args[1]);
        Throwable thrown = null;
        try {
            for (int i = 0; i < calls; i++) {
                fenceAndWait(stack);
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
