package com.velmar.lumarix.photoeditor.demo;

import com.velmar.lumarix.photoeditor.FilterStack;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import javax.imageio.ImageIO;

// A photo-editor-style run: filter passes on the GPU, each followed by
// FilterStack.nativeEglSetFenceAndWait(), timed beside glFinish on the same work.
// usage: PhotoEditorDemo [--reference] [--platform=SYSTEM] OUTPUT.png [SIZE [ROUNDS]]
// --reference writes a new reference image: the image is not checked.
// --platform: surfaceless (the default), or x11 or wayland, whose server the
// environment names (DISPLAY, WAYLAND_DISPLAY): each pass is shown in a
// window, and OUTPUT is what the window shows.
public final class PhotoEditorDemo {
    private static final String[] PASS_NAMES = {"generate photo", "blur (horizontal)", "blur (vertical)", "colour grade"};

    private static void usage(String why) {
        System.err.println("PhotoEditorDemo: " + why);
        System.err.println("usage: PhotoEditorDemo [--reference] [--platform=surfaceless|x11|wayland] OUTPUT.png [SIZE [ROUNDS]]"
                           + "   (SIZE 1-4096, ROUNDS 1-100)");
        System.exit(2);
    }

    private static int whole(String text, String what, int min, int max) {
        try {
            int value = Integer.parseInt(text);
            if (value >= min && value <= max) {
                return value;
            }
        } catch (NumberFormatException e) {
            // reported below, as for a number out of range
        }
        usage(what + " must be a whole number from " + min + " to " + max + ", not '" + text + "'");
        return 0;
    }

    // A file beside OUTPUT, made before any rendering so that an output that
    // cannot be written fails at once; moved onto OUTPUT once the image is in it.
    private static Path claimOutput(File output) {
        Path folder = output.getAbsoluteFile().toPath().getParent();
        String why;
        if (!Files.isDirectory(folder)) {
            why = "the folder " + folder + " does not exist";
        } else if (Files.isDirectory(output.toPath())) {
            why = "it is a folder";
        } else {
            try {
                // Made as the output would be, so with the umask's modes.
                Path claim = Files.createFile(
                        folder.resolve("." + output.getName() + "." + ProcessHandle.current().pid() + ".part"));
                claim.toFile().deleteOnExit();
                return claim;
            } catch (IOException | SecurityException e) {
                why = "cannot create a file in " + folder + " (" + e.getMessage() + ")";
            }
        }
        System.err.println("PhotoEditorDemo: cannot write " + output.getPath() + ": " + why);
        System.exit(1);
        return null;
    }

    // The GL thread's stack: an app makes its GL thread, and the JVM's main
    // thread (320 KiB on 32-bit ARM) is too small for Mesa 25's eglInitialize.
    static final long GL_STACK_BYTES = 8L << 20;

    public static void main(String[] args) throws Exception {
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
            System.err.println("PhotoEditorDemo: the GL thread raised " + thrown[0]);
            System.exit(1);
        }
    }

    private static void run(String[] args) throws Exception {
        boolean writingReference = false;
        String platform = "surfaceless";
        while (args.length > 0 && args[0].startsWith("--")) {
            if (args[0].equals("--reference")) {
                writingReference = true;
            } else if (args[0].startsWith("--platform=")) {
                platform = args[0].substring("--platform=".length());
            } else {
                usage("unknown option " + args[0]);
            }
            args = Arrays.copyOfRange(args, 1, args.length);
        }
        if (args.length < 1 || args.length > 3) {
            usage("expected 1 to 3 arguments, got " + args.length);
        }
        File output = new File(args[0]);
        int size = args.length > 1 ? whole(args[1], "SIZE", 1, 4096) : 256;
        int rounds = args.length > 2 ? whole(args[2], "ROUNDS", 1, 100) : ImageCheck.REFERENCE_ROUNDS;
        Path claim = claimOutput(output);
        System.out.printf("Photo editor demo on %s, platform %s: %s %s (%s)%n",
                          System.getProperty("lumarix.abi", "an unnamed ABI"), platform,
                          System.getProperty("java.vm.name"), System.getProperty("java.version"),
                          System.getProperty("os.arch"));

        if (platform.equals("surfaceless")) {
            System.out.printf("Opening a Mesa surfaceless EGL display with a %dx%d GLES2 context on the GL thread (its stack %d MiB)...%n",
                              size, size, GL_STACK_BYTES >> 20);
        } else {
            System.out.printf("Opening a %dx%d window on the %s server with a GLES2 context on the GL thread (its stack %d MiB); each pass is shown in it...%n",
                              size, size, platform, GL_STACK_BYTES >> 20);
        }
        String error = GpuFilters.open(size, size, platform);
        if (error != null) {
            System.out.println("Cannot render: " + error);
            System.exit(1);
        }
        System.out.println("Renderer: " + GpuFilters.renderer());
        FilterStack stack = new FilterStack();
        boolean supported = GpuFilters.fenceSyncSupported();
        System.out.println("EGL_KHR_fence_sync supported: " + (supported ? "yes" : "no (each call returns at once)"));

        List<Double> fenceMillis = new ArrayList<>();
        List<Double> finishMillis = new ArrayList<>();
        List<Double> ratios = new ArrayList<>();
        int fenceFirstPairs = 0;
        int[] passes = {GpuFilters.GENERATE, GpuFilters.BLUR_HORIZONTAL, GpuFilters.BLUR_VERTICAL, GpuFilters.GRADE};
        // A warm-up, untimed: each pass once into scratch, so that no timed
        // call pays for a shader's first use or memory first touched.
        for (int pass : passes) {
            GpuFilters.applyToScratch(pass);
            GpuFilters.finish();
        }
        int step = 0, steps = 1 + (passes.length - 1) * rounds;
        for (int round = 0; round < rounds; round++) {
            for (int pass : passes) {
                if (pass == GpuFilters.GENERATE && round > 0) {
                    continue;
                }
                // The same pass twice: once into scratch and glFinish, once
                // into the photo and the fence; which goes first alternates
                // pass by pass, so that neither is always the one that finds
                // the GPU warm (or still busy with the other's work).
                double finished = 0, fenced = 0;
                boolean finishFirst = step % 2 == 0;
                for (int half = 0; half < 2; half++) {
                    if ((half == 0) == finishFirst) {
                        GpuFilters.applyToScratch(pass);
                        long start = System.nanoTime();
                        GpuFilters.finish();
                        finished = (System.nanoTime() - start) / 1e6;
                    } else {
                        GpuFilters.apply(pass);
                        long start = System.nanoTime();
                        stack.nativeEglSetFenceAndWait();
                        fenced = (System.nanoTime() - start) / 1e6;
                    }
                }
                GpuFilters.show();
                fenceMillis.add(fenced);
                finishMillis.add(finished);
                ratios.add(fenced / finished);
                fenceFirstPairs += finishFirst ? 0 : 1;
                System.out.printf("Pass %d/%d: %-18s fence wait %8.2f ms   glFinish %8.2f ms   (%s first)%n",
                                  ++step, steps, PASS_NAMES[pass], fenced, finished, finishFirst ? "glFinish" : "fence");
            }
        }

        int[] argb = new int[size * size];
        GpuFilters.read(argb);
        BufferedImage image = new BufferedImage(size, size, BufferedImage.TYPE_INT_RGB);
        image.setRGB(0, 0, size, size, argb, 0, size);
        if (!ImageIO.write(image, "png", claim.toFile())) {
            throw new IOException("no PNG writer");
        }
        Files.move(claim, output.toPath(), StandardCopyOption.REPLACE_EXISTING);
        GpuFilters.close();

        System.out.println();
        System.out.println("Fence sync supported:   " + (supported ? "yes" : "no"));
        System.out.println("Fences waited on:       " + (supported ? fenceMillis.size() : 0)
                           + (supported ? "" : " (" + fenceMillis.size() + " calls returned at once)"));
        double fence = median(fenceMillis), finish = median(finishMillis);
        System.out.printf("Median fence wait:      %.2f ms (%d passes, after an untimed warm-up of each)%n", fence, fenceMillis.size());
        System.out.printf("Median glFinish:        %.2f ms (same passes)%n", finish);
        // Whichever call goes first in a pass is the slower: the geometric
        // mean over both orders, alternated, cancels that out, where a
        // median would land on one order's side or the other's.
        double logs = 0;
        for (double ratio : ratios) {
            logs += Math.log(ratio);
        }
        System.out.printf("Fence / glFinish:       %.2f (geometric mean of %d pairs, %d with the fence first; %.2f to %.2f)%n",
                          Math.exp(logs / ratios.size()), ratios.size(), fenceFirstPairs,
                          Collections.min(ratios), Collections.max(ratios));
        System.out.println("Final image:            " + output.getPath());

        if (writingReference) {
            System.out.println("Image check: not made, the image is a new reference");
            return;
        }
        BufferedImage reference = ImageCheck.reference(size, rounds);
        if (reference == null) {
            System.out.printf("Image check: not made, no reference for %dx%d after %d rounds (references are for %d rounds)%n",
                              size, size, rounds, ImageCheck.REFERENCE_ROUNDS);
            return;
        }
        ImageCheck check = ImageCheck.compare(image, reference);
        if (check.matches()) {
            System.out.printf("Image check: matches the reference (mean diff %.2f, max %d)%n", check.meanDiff, check.maxDiff);
        } else {
            System.out.printf("Image check: FAILED: %s is not the reference %s (mean diff %.2f, max %d; allowed %.2f, %d)%n",
                              output.getPath(), ImageCheck.referenceName(size), check.meanDiff, check.maxDiff,
                              ImageCheck.MAX_MEAN_DIFF, ImageCheck.MAX_DIFF);
            System.exit(1);
        }
    }

    private static double median(List<Double> values) {
        double[] sorted = values.stream().mapToDouble(Double::doubleValue).toArray();
        Arrays.sort(sorted);
        int n = sorted.length;
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
}
