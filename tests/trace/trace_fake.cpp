// A run of the library over the fake EGL for tracers to watch
// (tests/trace/trace-probes.sh): one call whose wait or create fails, or over an
// EGL without the extension.
// usage: trace_fake wait-fails|create-fails|unsupported
#include <cstdio>
#include <cstring>

#include "fake_platform.h"
#include "jni_trap.h"

int main(int argc, char **argv) {
    fake::EglScript script;
    if (argc == 2 && strcmp(argv[1], "wait-fails") == 0) {
        script.waitStatus = EGL_FALSE;
    } else if (argc == 2 && strcmp(argv[1], "create-fails") == 0) {
        script.createFails = true;
    } else if (argc == 2 && strcmp(argv[1], "unsupported") == 0) {
        script.extensions = "EGL_KHR_image_base EGL_KHR_reusable_sync";
    } else {
        fprintf(stderr, "usage: %s wait-fails|create-fails|unsupported\n", argv[0]);
        return 2;
    }
    fake::scriptEgl(script);
    callEntry();
    return 0;
}
