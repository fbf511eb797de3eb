// A run of the library for tracers to watch (tests/trace/trace-probes.sh): CALLS
// fences on Mesa's real EGL, each behind a heavy draw, with no fork, so that
// a tracer sees every probe in one process.
// usage: trace_run CALLS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl_context.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"

int main(int argc, char **argv) {
    char *end = nullptr;
    long calls = argc == 2 ? strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || calls < 1 || calls > 1000000) {
        fprintf(stderr, "usage: %s CALLS   (1 to 1000000)\n", argv[0]);
        return 2;
    }
    gltest::GlContext gl;
    std::string error;
    if (!gltest::openOffscreenGl(gl, 32, 32, &error)) {
        fprintf(stderr, "trace_run: %s\n", error.c_str());
        return 1;
    }
    for (long i = 0; i < calls; i++) {
        proof::queueHeavyWork(gl, 1);
        callEntry();
    }
    printf("trace_run: %ld calls, fence sync %s\n", calls,
           IsEglKHRFenceSyncSupported() ? "supported" : "unsupported");
    gltest::closeGl(gl);
    return 0;
}
