#include "cases.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include "fake_platform.h"

namespace bench {
namespace {

// Each body is a type, so that both loops inline it: the count is of the
// body and the loop, not of a call through a pointer.
struct ReadFlag {
    void operator()() const {
        bool value = FloorReadFlag();
        asm volatile("" : : "r"(value));
    }
};
struct CallFloorEntry {
    void operator()() const {
        FloorEntry(nullptr, nullptr);
        asm volatile("");
    }
};
struct Probe {
    void operator()() const {
        bool value = IsEglKHRFenceSyncSupported();
        asm volatile("" : : "r"(value));
    }
};
struct Entry {
    void operator()() const {
        entry();
        asm volatile("");
    }
};
struct Inline {
    InlineFence fence;
    void operator()() const {
        fence();
        asm volatile("");
    }
};

template <class Body>
void counted(long iterations) {
    Body body;
    for (long i = 0; i < iterations; i++) {
        body();
    }
}

template <class Body>
void timed(void *opaque) {
    benchmark::State &state = *static_cast<benchmark::State *>(opaque);
    Body body;
    for (auto _ : state) {
        body();
    }
}

template <class Body>
constexpr Case make(const char *name, Setup setup, const char *baseline, long goal, long ceiling,
                    const char *what) {
    return {name, setup, counted<Body>, timed<Body>, baseline, goal, ceiling, what};
}

}  // namespace

// Ceilings sit one or two instructions above the counts: a cached path that
// lost its fast path (through the once on every call, or "no" never cached)
// costs far more. Each exported function, the floors' too, begins with an IBT
// landing pad (endbr64), and the supported path also passes the one in the
// library's PLT stub of eglGetCurrentDisplay: the pads each path meets are
// stated beside it. The trace points add their two nops to the supported
// path alone: their arguments are in registers already.
// clang-format off
const Case kCases[] = {
    make<ReadFlag>("floor", Setup::None, nullptr, 0, 9, "FloorReadFlag(): one flag read, the floor of the probe"),  // +1 pad
    make<Probe>("probe", Setup::Supported, "floor", 2, 12, "IsEglKHRFenceSyncSupported(), cached"),  // +1 pad
    make<CallFloorEntry>("floor-entry", Setup::None, nullptr, 0, 12,
                         "FloorEntry(): one flag test, JNI-shaped, the floor of the entry"),  // +1 pad
    make<Entry>("entry-unsupported", Setup::Unsupported, "floor-entry", 4, 16, "entry, cached \"no\""),  // +1 pad
    make<Inline>("inline", Setup::Supported, nullptr, 0, 682,
                 "the entry's three EGL calls written inline, the floor of the supported entry"),
    make<Entry>("entry-supported", Setup::Supported, "inline", 10, 704,
                "entry, supported, over the fake EGL"),  // +2 pads (entry, PLT), +2 trace nops
};
// clang-format on
const int kCaseCount = sizeof kCases / sizeof kCases[0];

const Case *findCase(const char *name) {
    for (const Case &c : kCases) {
        if (strcmp(c.name, name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

bool prepare(const Case &c) {
    if (c.setup == Setup::None) {
        return true;
    }
    fake::EglScript script;
    script.record = false;
    if (c.setup == Setup::Unsupported) {
        script.extensions = "EGL_KHR_image_base";
    }
    fake::scriptEgl(script);
    return IsEglKHRFenceSyncSupported() == (c.setup == Setup::Supported);
}

}  // namespace bench
