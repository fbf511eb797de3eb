// The path an app takes: a window of a window system of cmake/platforms.txt,
// frames of draw, fence, swap and fence through the real JNI entry, on the
// driver the environment picks. The EGL spy (testing/spy) sees the
// library's every fence call on the real EGL.
// usage: window_tests --platform=SYSTEM [--frames=N] [gtest flags]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "egl_spy.h"
#include "fresh_process.h"
#include "gl_context.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"
#include "real_stack.h"
#include "watchdog.h"

namespace {

using gltest::GlContext;
using gltest::WindowSystem;

const char *platformName = nullptr;
WindowSystem platform = WindowSystem::Surfaceless;
long frames = 50;
constexpr int kSize = 64;

void open(GlContext &gl) {
    std::string error;
    ASSERT_TRUE(gltest::openWindowGl(gl, platform, kSize, kSize, &error)) << error;
    printf("%s window, renderer: %s\n", platformName, proof::renderer());
}

// What the server shows, read until it is the heavy work or for 5 s: a
// present can land a little after the swap (zink).
std::string shownOnTheServer(const GlContext &gl) {
    std::string wrong = "nothing read";
    for (int tries = 0; tries < 50; tries++) {
        std::vector<unsigned char> shown;
        if (!gltest::readShownPixels(gl, &shown)) {
            return "cannot read the window from the server";
        }
        if ((wrong = proof::checkHeavyPixels(shown, gl.width, gl.height)).empty()) {
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return wrong;
}

TEST(Window, FramesOfDrawFenceSwapFence) {
    inFreshProcess([] {
        GlContext gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        for (long frame = 0; frame < frames; frame++) {
            proof::queueHeavyWork(gl, 1);
            watchedEntry();
            // The back buffer, before the swap: what this frame drew.
            std::string wrong = proof::checkHeavyOutput(gl);
            ASSERT_EQ(wrong, "") << "frame " << frame;
            ASSERT_TRUE(gltest::swapBuffers(gl))
                << "frame " << frame << ", EGL error " << std::hex << eglGetError();
            watchedEntry();
        }
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        spy::Fences fences = spy::libraryFences();
        printf("%ld frames: the library created %ld syncs, waited %ld times, destroyed %ld\n",
               frames, fences.created, fences.waits, fences.destroyed);
        EXPECT_EQ(fences.created, 2 * frames) << "a fence before and after every swap";
        EXPECT_EQ(fences.failedCreates, 0);
        EXPECT_EQ(fences.waits, fences.created);
        EXPECT_EQ(fences.destroyed, fences.created);
        EXPECT_EQ(fences.live, 0);
        EXPECT_EQ(spy::libraryFaults(), "") << "every wait with the flush bit, no time limit";
        if (platform == WindowSystem::X11) {
            EXPECT_EQ(shownOnTheServer(gl), "") << "the X server shows the last frame";
        }
        gltest::closeGl(gl);
    });
}

// The quick wait proof on the window's own framebuffer, then a frame shown.
TEST(WindowWait, CoversEveryCommandIssuedBeforeIt) {
    inFreshProcess([] {
        GlContext gl;
        open(gl);
        ASSERT_TRUE(firstCall());
        proveTheEntryWaits(gl, proof::kQuickRounds);
        EXPECT_TRUE(gltest::swapBuffers(gl));
        EXPECT_EQ(eglGetError(), EGL_SUCCESS);
        gltest::closeGl(gl);
    });
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; i++) {
        char *end = nullptr;
        if (strncmp(argv[i], "--platform=", 11) == 0 &&
            gltest::windowSystemNamed(argv[i] + 11, &platform)) {
            platformName = argv[i] + 11;
        } else if (strncmp(argv[i], "--frames=", 9) == 0 &&
                   (frames = strtol(argv[i] + 9, &end, 10)) > 0 && frames <= 100000 && *end == 0) {
        } else {
            fprintf(stderr, "usage: %s --platform=surfaceless|x11|wayland [--frames=N]\n", argv[0]);
            return 2;
        }
    }
    if (platformName == nullptr) {
        fprintf(stderr, "usage: %s --platform=surfaceless|x11|wayland [--frames=N]\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
