package com.velmar.lumarix.photoeditor;

import java.lang.reflect.Modifier;

// Loads the library into a real JVM and calls the native method as the photo
// editor does. Compiled once against each declaration of FilterStack; the
// argument names the one expected.
public final class FenceInJvm {
    private static int passed, failed;
    // A fence wait that never returns fails the run within this, saying so,
    // rather than holding it until CTest's time-out; and so does anything else
    // still running a tenth of that time-out (LUMARIX_TEST_TIMEOUT) before it.
    private static final int WAIT_LIMIT_SECONDS = 60;
    private static volatile long waitingSince;  // System.nanoTime() on entry; 0 outside a call
    private static final long START = System.nanoTime();

    private static void fenceAndWait(FilterStack stack) {
        waitingSince = System.nanoTime();
        stack.nativeEglSetFenceAndWait();  // javac emits invokestatic for the static form
        waitingSince = 0;
    }

    private static void startWatchdog() {
        String timeout = System.getenv("LUMARIX_TEST_TIMEOUT");
        long seconds = timeout != null && timeout.matches("[0-9]{1,6}") ? Long.parseLong(timeout) : 0;
        long deadline = START + (seconds - (seconds + 9) / 10) * 1_000_000_000L;
        Thread watchdog = new Thread(() -> {
            while (true) {
                long since = waitingSince, now = System.nanoTime();
                String hung = since != 0 && now - since > WAIT_LIMIT_SECONDS * 1_000_000_000L
                        ? "the fence wait did not return within " + WAIT_LIMIT_SECONDS + " s"
                        : seconds > 0 && now - deadline > 0 ? "the run did not finish before its time-out (" + seconds + " s) was near"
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

    public static void main(String[] args) throws Exception {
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

        System.loadLibrary("jni_lumarix_eglfence");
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

        // Where the driver table says the driver has shown the wait
        // (LUMARIX_MARKERS=required), a probe that skips the marker rounds fails.
        String cannotShow = GlTestContext.whyMarkersCannotShow();
        if (cannotShow != null) {
            if ("required".equals(System.getenv("LUMARIX_MARKERS"))) {
                check("the marker rounds run on a driver that has shown the wait, yet the probe says: " + cannotShow, false);
            } else {
                System.out.println("SKIPPED: the marker rounds: " + cannotShow);
            }
        }
        for (int round = 0; cannotShow == null && round < 3; round++) {
            boolean busy = GlTestContext.queueWorkThenMarker();
            check("round " + round + ": GPU busy with a marker queued behind the work", busy);
            fenceAndWait(stack);
            check("round " + round + ": the marker has signalled once the call returns",
                  busy && GlTestContext.markerSignalled());
            String wrong = GlTestContext.heavyOutputWrong();
            check("round " + round + ": the work drew the right pixels" + (wrong == null ? "" : ": " + wrong), wrong == null);
        }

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
