package com.velmar.lumarix.photoeditor;

import java.util.Arrays;

// A call of FilterStack.nativeEglSetFenceAndWait() from Java against a call of
// an empty native method, both from a warmed-up loop.
// usage: NativeCallBench supported|unsupported CALLS ROUNDS
//   supported: a Mesa context is current, with nothing queued on it;
//   unsupported: the first call is made with no display current, so the
//   library caches "no" and returns at once.
public final class NativeCallBench {
    static native void emptyNative();

    private static int whole(String text) {
        try {
            int value = Integer.parseInt(text);
            if (value > 0) return value;
        } catch (NumberFormatException e) {
            // falls through to the usage message
        }
        usage("not a whole number above 0: '" + text + "'");
        return 0;
    }

    private static void usage(String why) {
        System.err.println("NativeCallBench: " + why);
        System.err.println("usage: NativeCallBench supported|unsupported CALLS ROUNDS");
        System.exit(2);
    }

    public static void main(String[] args) {
        if (args.length != 3 || !(args[0].equals("supported") || args[0].equals("unsupported"))) {
            usage("expected a mode and two counts");
        }
        boolean supported = args[0].equals("supported");
        int calls = whole(args[1]), rounds = whole(args[2]);
        System.loadLibrary(System.getProperty("lumarix.library"));
        System.loadLibrary("fence_gl_test");
        System.loadLibrary("fence_bench_jni");
        FilterStack stack = new FilterStack();
        if (supported) {
            String error = GlTestContext.open();
            if (error != null) throw new IllegalStateException(error);
        }
        stack.nativeEglSetFenceAndWait();
        if (GlTestContext.fenceSyncSupported() != supported) throw new IllegalStateException("wrong mode");

        double[] fence = new double[rounds], empty = new double[rounds];
        for (int warm = 0; warm < 3; warm++) {
            time(stack, calls, true);
            time(stack, calls, false);
        }
        for (int r = 0; r < rounds; r++) {
            fence[r] = time(stack, calls, true);
            empty[r] = time(stack, calls, false);
        }
        System.out.printf("jvm %s: nativeEglSetFenceAndWait %.1f ns/call, empty native %.1f ns/call (medians of %d rounds of %d calls)%n",
                          args[0], median(fence), median(empty), rounds, calls);
    }

    private static double time(FilterStack stack, int calls, boolean fence) {
        long start = System.nanoTime();
        if (fence) {
            for (int i = 0; i < calls; i++) stack.nativeEglSetFenceAndWait();
        } else {
            for (int i = 0; i < calls; i++) emptyNative();
        }
        return (double) (System.nanoTime() - start) / calls;
    }

    private static double median(double[] values) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }
}
