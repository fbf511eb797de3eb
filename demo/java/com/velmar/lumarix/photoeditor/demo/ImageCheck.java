package com.velmar.lumarix.photoeditor.demo;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.InputStream;
import javax.imageio.ImageIO;

// The demo's image against the reference that x86_64 llvmpipe renders of the
// same size after the default rounds, stored in the jar (demo/reference).
// Drivers and ABIs differ in the photo's grain, whose hash is a sine of a
// large argument: on every driver and ABI that renders right, the mean
// difference is under 1 and the largest under 5 (of 255). A driver that
// computes wrong values (a floor that returns its argument, say) is off by
// tens on average.
final class ImageCheck {
    static final double MAX_MEAN_DIFF = 2.0;
    static final int MAX_DIFF = 12;
    static final int REFERENCE_ROUNDS = 2;

    final double meanDiff;
    final int maxDiff;

    private ImageCheck(double meanDiff, int maxDiff) {
        this.meanDiff = meanDiff;
        this.maxDiff = maxDiff;
    }

    boolean matches() {
        return meanDiff <= MAX_MEAN_DIFF && maxDiff <= MAX_DIFF;
    }

    static String referenceName(int size) {
        return "demo-" + size + ".png";
    }

    // The reference for this size and these rounds, or null where none is stored.
    static BufferedImage reference(int size, int rounds) throws IOException {
        if (rounds != REFERENCE_ROUNDS) {
            return null;
        }
        try (InputStream in = ImageCheck.class.getResourceAsStream("reference/" + referenceName(size))) {
            return in == null ? null : ImageIO.read(in);
        }
    }

    // Per channel of every pixel: the mean and the largest absolute difference.
    static ImageCheck compare(BufferedImage image, BufferedImage reference) {
        int width = image.getWidth(), height = image.getHeight();
        if (reference.getWidth() != width || reference.getHeight() != height) {
            return new ImageCheck(255, 255);
        }
        long sum = 0;
        int max = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int a = image.getRGB(x, y), b = reference.getRGB(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    int diff = Math.abs((a >> shift & 0xFF) - (b >> shift & 0xFF));
                    sum += diff;
                    max = Math.max(max, diff);
                }
            }
        }
        return new ImageCheck((double) sum / (3L * width * height), max);
    }
}
