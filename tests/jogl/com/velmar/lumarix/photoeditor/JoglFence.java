package com.velmar.lumarix.photoeditor;

import com.jogamp.newt.opengl.GLWindow;
import com.jogamp.opengl.GL;
import com.jogamp.opengl.GLAutoDrawable;
import com.jogamp.opengl.GLCapabilities;
import com.jogamp.opengl.GLDrawableFactory;
import com.jogamp.opengl.GLEventListener;
import com.jogamp.opengl.GLProfile;
import java.nio.ByteBuffer;

// A client of the library in a Java GL framework that no one here wrote:
// JOGL's NEWT window with a GLES2 context through EGL on X11 (where NEWT's
// natives cannot load, as Debian 13's, whose libnewt_head.so needs
// Broadcom's VideoCore libraries, JOGL's offscreen drawable on the same X
// server, saying so, and what the server shows is not read). Each frame
// clears the window to a colour of its own, calls the library before and
// after swapBuffers(), and checks what the window system and GL say. The EGL
// spy, preloaded, checks the library's every fence call and reports at exit.
// usage: JoglFence FRAMES
public final class JoglFence {
    private static final int SIZE = 64;
    private static int passed, failed;

    private static void check(String what, boolean ok) {
        if (!ok || what.startsWith("all ")) {
            System.out.println((ok ? "ok:   " : "FAIL: ") + what);
        }
        if (ok) passed++; else failed++;
    }

    // The frame's colour, as GL's unsigned bytes.
    private static int[] colour(int frame) {
        return new int[] {(frame * 37) % 256, (frame * 101 + 64) % 256, (frame * 13 + 128) % 256};
    }

    public static void main(String[] args) {
        if (args.length != 1 || !args[0].matches("[0-9]{1,5}")) {
            System.err.println("usage: JoglFence FRAMES");
            System.exit(2);
        }
        final int frames = Integer.parseInt(args[0]);
        System.loadLibrary("fence_gl_test");
        GLProfile profile = GLProfile.get(GLProfile.GLES2);
        GLWindow window = null;
        GLAutoDrawable drawable;
        try {
            window = GLWindow.create(new GLCapabilities(profile));
            window.setSize(SIZE, SIZE);
            window.setAutoSwapBufferMode(false);
            drawable = window;
            System.out.println("JOGL's NEWT window on X11");
        } catch (RuntimeException e) {
            String why = null;
            for (Throwable t = e; t != null; t = t.getCause()) {
                if (t instanceof UnsatisfiedLinkError) why = t.getMessage();
            }
            if (why == null || !why.contains("newt_head")) throw e;
            System.out.println("JOGL's NEWT cannot load on this host (" + why.replaceAll(" including \\[.*", "")
                               + "): JOGL's offscreen drawable on the X server instead, whose frames no window shows");
            drawable = GLDrawableFactory.getFactory(profile).createOffscreenAutoDrawable(
                    null, new GLCapabilities(profile), null, SIZE, SIZE);
            drawable.setAutoSwapBufferMode(false);
        }
        FilterStack stack = new FilterStack();
        int[] frame = {0};
        int[] wrongPixels = {0}, glErrors = {0};
        drawable.addGLEventListener(new GLEventListener() {
            @Override public void init(GLAutoDrawable drawable) {
                System.out.println("JOGL " + drawable.getGL().glGetString(GL.GL_VERSION) + ", renderer "
                                   + drawable.getGL().glGetString(GL.GL_RENDERER));
            }
            @Override public void display(GLAutoDrawable drawable) {
                GL gl = drawable.getGL();
                int[] c = colour(frame[0]);
                gl.glClearColor(c[0] / 255f, c[1] / 255f, c[2] / 255f, 1f);
                gl.glClear(GL.GL_COLOR_BUFFER_BIT);
                stack.nativeEglSetFenceAndWait();
                if (frame[0] == 0) {
                    check("the probe says yes on JOGL's context", GlTestContext.fenceSyncSupported());
                }
                ByteBuffer pixel = ByteBuffer.allocateDirect(4);
                gl.glReadPixels(SIZE / 2, SIZE / 2, 1, 1, GL.GL_RGBA, GL.GL_UNSIGNED_BYTE, pixel);
                for (int i = 0; i < 3; i++) {
                    if ((pixel.get(i) & 0xFF) != c[i]) {
                        wrongPixels[0]++;
                        break;
                    }
                }
                drawable.swapBuffers();
                stack.nativeEglSetFenceAndWait();
                if (gl.glGetError() != GL.GL_NO_ERROR) {
                    glErrors[0]++;
                }
            }
            @Override public void reshape(GLAutoDrawable drawable, int x, int y, int width, int height) {}
            @Override public void dispose(GLAutoDrawable drawable) {}
        });
        if (window != null) window.setVisible(true);
        for (; frame[0] < frames; frame[0]++) {
            drawable.display();
        }
        check("all " + frames + " frames drew the colour read back after the fence", wrongPixels[0] == 0);
        check("all " + frames + " frames left no GL error", glErrors[0] == 0);
        if (window == null) {
            drawable.destroy();
            finish();
        }
        // What the X server shows: the last frame, read until the present lands.
        int[] last = colour(frames - 1);
        int want = last[0] << 16 | last[1] << 8 | last[2], shown = -1;
        for (int tries = 0; tries < 50 && shown != want; tries++) {
            shown = GlTestContext.shownPixel(window.getWindowHandle(), SIZE / 2, SIZE / 2);
            if (shown != want) {
                try {
                    Thread.sleep(100);
                } catch (InterruptedException e) {
                    break;
                }
            }
        }
        check(String.format("all of the X server shows the last frame (0x%06x; read 0x%06x)", want, shown), shown == want);
        window.destroy();
        finish();
    }

    private static void finish() {
        System.out.println("JoglFence: " + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
