// The aarch64 library's branch protection, at run time on a CPU that
// enforces it (qemu's max): BTI stops an indirect branch that lands on no
// landing pad, and PAC a return to an address overwritten on the stack. Run
// on a library built without -mbranch-protection as well, where both
// attacks must succeed, so that the faults cannot come from elsewhere.
// usage: branch_protection_tests LIBRARY protected|unprotected [gtest flags]
// The library is dlopened over the fake EGL, which this program links, and
// the program's own eglGetCurrentDisplay, found first, plays the attacker.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "fake_platform.h"
#include "jni_trap.h"

namespace {

const char *libraryPath = nullptr;
bool protectedBuild = false;
constexpr int kAttackerReached = 42;

using Probe = bool (*)();
using Entry = void (*)(JNIEnv *, jobject);

void *library() {
    static void *handle = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class Fn>
Fn symbol(const char *name) {
    return reinterpret_cast<Fn>(dlsym(library(), name));
}

// Where an attacker who wrote over a return address sends the library.
[[noreturn]] void attacker() { _exit(kAttackerReached); }

// Armed: the next eglGetCurrentDisplay overwrites its caller's saved return
// address with the attacker's.
bool armed = false;

}  // namespace

// The library's eglGetCurrentDisplay: this program exports it, so it is found
// before the fake EGL's, which it calls on. AArch64 frame records are
// {previous record, return address}: the caller's is the first word of this
// function's own (built with frame pointers).
extern "C" EGLDisplay eglGetCurrentDisplay() {
    static auto fake = reinterpret_cast<EGLDisplay (*)()>(dlsym(RTLD_NEXT, "eglGetCurrentDisplay"));
    if (armed) {
        armed = false;
        void **caller = static_cast<void **>(*static_cast<void **>(__builtin_frame_address(0)));
        caller[1] = reinterpret_cast<void *>(attacker);
    }
    return fake();
}

namespace {

bool faulted(int status) {
    return WIFSIGNALED(status) && (WTERMSIG(status) == SIGILL || WTERMSIG(status) == SIGSEGV);
}

// The protected build must fault; the unprotected one must let the attack
// through, to the attack's own end (exit 0) or to the attacker.
template <class Attack>
void expectAttack(Attack attack, int through) {
    if (protectedBuild) {
        EXPECT_EXIT(attack(), faulted, "") << "the protected library let the attack through";
    } else {
        EXPECT_EXIT(attack(), testing::ExitedWithCode(through), "")
            << "the unprotected library stopped the attack: the fault came from elsewhere";
    }
}

// The entry, called DEPTH frames further down the stack.
__attribute__((noinline)) void callDeeper(int depth, Entry entry) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth > 0) {
        callDeeper(depth - 1, entry);
    } else {
        entry(trappingJniEnv(), trappingReceiver());
    }
    frame[1] = frame[0];
}

class BranchProtection : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(library(), nullptr) << dlerror();
        fake::scriptEgl(fake::EglScript{});
    }
};

// BTI: an indirect call into an export past its landing pad, to its ret, as
// a jump-oriented attack would chain existing code.
TEST_F(BranchProtection, IndirectCallPastAnExportsLandingPadFaults) {
    auto probe = symbol<Probe>("_Z26IsEglKHRFenceSyncSupportedv");
    ASSERT_NE(probe, nullptr);
    const uint32_t kRet = 0xd65f03c0;
    const uint32_t *code = reinterpret_cast<const uint32_t *>(probe);
    int at = 1;
    while (at < 32 && code[at] != kRet) {
        at++;
    }
    ASSERT_LT(at, 32) << "no plain ret in the export's first 32 instructions";
    auto pastThePad = reinterpret_cast<void (*)()>(const_cast<uint32_t *>(code + at));
    expectAttack(
        [&] {
            pastThePad();
            _exit(0);
        },
        0);
}

// PAC: a callee of the library (eglGetCurrentDisplay) overwrites the return
// address that the library's fence code saved. An unsigned pointer passes
// authentication now and then by chance (1 of 300 tries here), so the attack
// is tried 3 times, each from a stack of another depth, so that each signature
// has another modifier (the stack pointer), and 2 must be stopped; without
// PAC, all 3 get through.
TEST_F(BranchProtection, ReturnAddressOverwrittenByACalleeFaults) {
    auto probe = symbol<Probe>("_Z26IsEglKHRFenceSyncSupportedv");
    auto entry =
        symbol<Entry>("Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait");
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(entry, nullptr);
    int stopped = 0, through = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        EXPECT_EXIT(
            {
                if (!probe()) {
                    _exit(3);
                }
                armed = true;
                callDeeper(attempt, entry);
                _exit(0);
            },
            [&](int status) {
                stopped += faulted(status);
                through += WIFEXITED(status) && WEXITSTATUS(status) == kAttackerReached;
                return true;
            },
            "");
    }
    if (protectedBuild) {
        EXPECT_GE(stopped, 2) << "the protected library let the attack through " << through
                              << " of 3 times";
    } else {
        EXPECT_EQ(through, 3)
            << "the unprotected library stopped the attack: the fault came from elsewhere";
    }
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3 || (strcmp(argv[2], "protected") != 0 && strcmp(argv[2], "unprotected") != 0)) {
        fprintf(stderr, "usage: %s LIBRARY protected|unprotected [gtest flags]\n", argv[0]);
        return 2;
    }
    libraryPath = argv[1];
    protectedBuild = strcmp(argv[2], "protected") == 0;
    return RUN_ALL_TESTS();
}
