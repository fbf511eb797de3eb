package com.velmar.lumarix.photoeditor.demo;

import java.awt.image.BufferedImage;

// The demo's image check on its own stored references, one size per
// argument. Each must match itself and a copy off by 1; it must not match a
// flat image of its own mean colour, nor itself with one channel moved by 40.
// So a flat reference, or a tolerance that lets a wrong image through, fails.
public final class ImageCheckTest {
    private static int failed;

    private static void check(String what, boolean ok) {
        System.out.println((ok ? "ok:   " : "FAIL: ") + what);
        if (!ok) failed++;
    }

    private interface PixelMap {
        int map(int rgb, int x, int y);
    }

    private static BufferedImage mapped(BufferedImage image, PixelMap map) {
        BufferedImage out = new BufferedImage(image.getWidth(), image.getHeight(), BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < image.getHeight(); y++) {
            for (int x = 0; x < image.getWidth(); x++) {
                out.setRGB(x, y, map.map(image.getRGB(x, y) & 0xFFFFFF, x, y));
            }
        }
        return out;
    }

    private static String figures(ImageCheck result) {
        return String.format("mean diff %.2f, max %d; the check allows %.2f and %d",
                result.meanDiff, result.maxDiff, ImageCheck.MAX_MEAN_DIFF, ImageCheck.MAX_DIFF);
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 0) {
            System.err.println("usage: ImageCheckTest SIZE...");
            System.exit(2);
        }
        for (String arg : args) {
            int size = Integer.parseInt(arg);
            String name = ImageCheck.referenceName(size);
            BufferedImage reference = ImageCheck.reference(size, ImageCheck.REFERENCE_ROUNDS);
            check(name + " is stored", reference != null);
            if (reference == null) continue;

            ImageCheck self = ImageCheck.compare(reference, reference);
            check(name + " matches itself: " + figures(self), self.matches());
            // Red off by 1 on every other pixel: the grain that drivers differ in.
            ImageCheck grain = ImageCheck.compare(
                    mapped(reference, (rgb, x, y) -> (x + y) % 2 == 0 ? rgb ^ 0x010000 : rgb), reference);
            check(name + " matches itself off by 1: " + figures(grain), grain.matches());

            long[] sums = new long[3];
            mapped(reference, (rgb, x, y) -> {
                for (int c = 0; c < 3; c++) sums[c] += rgb >> (8 * c) & 0xFF;
                return rgb;
            });
            long pixels = (long) reference.getWidth() * reference.getHeight();
            int mean = (int) (sums[2] / pixels) << 16 | (int) (sums[1] / pixels) << 8 | (int) (sums[0] / pixels);
            ImageCheck flat = ImageCheck.compare(mapped(reference, (rgb, x, y) -> mean), reference);
            check(name + " does not match a flat image of its mean colour: " + figures(flat), !flat.matches());
            // Green moved by 40 on every pixel, toward the middle.
            ImageCheck moved = ImageCheck.compare(mapped(reference, (rgb, x, y) -> {
                int green = rgb >> 8 & 0xFF;
                return rgb & 0xFF00FF | (green < 128 ? green + 40 : green - 40) << 8;
            }), reference);
            check(name + " does not match itself with green moved by 40: " + figures(moved), !moved.matches());
            // Each limit alone, at the figures the docs give (a mean of 2, a
            // largest difference of 12), so that loosening either fails: every
            // channel moved by 3 toward the middle is over the mean's limit and
            // within the other; one pixel moved by 13 the other way round.
            ImageCheck overMean = ImageCheck.compare(mapped(reference, (rgb, x, y) -> {
                int out = 0;
                for (int c = 0; c < 3; c++) {
                    int v = rgb >> (8 * c) & 0xFF;
                    out |= (v < 128 ? v + 3 : v - 3) << (8 * c);
                }
                return out;
            }), reference);
            check(name + " does not match itself moved by 3, over the mean's limit alone: " + figures(overMean),
                  !overMean.matches() && overMean.maxDiff <= ImageCheck.MAX_DIFF);
            int step = 13;
            ImageCheck overMax = ImageCheck.compare(mapped(reference, (rgb, x, y) -> {
                if (x != 0 || y != 0) return rgb;
                int blue = rgb & 0xFF;
                return rgb & 0xFFFF00 | (blue < 128 ? blue + step : blue - step);
            }), reference);
            check(name + " does not match itself with one pixel moved by " + step
                  + ", over the largest difference's limit alone: " + figures(overMax),
                  !overMax.matches() && overMax.meanDiff <= ImageCheck.MAX_MEAN_DIFF);
        }
        System.out.println("ImageCheckTest: " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
