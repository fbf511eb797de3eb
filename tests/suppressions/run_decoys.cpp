// Calls the decoys from two threads, from frames named like the wait proof's
// and the test support's, under which the real-stack tests call the library:
// a suppression anchored on those frames alone would hide the library.
#include <atomic>
#include <thread>

bool IsEglKHRFenceSyncSupported();
extern "C" int __velmar_log_print(int, const char *, const char *, ...);

namespace gltest {
__attribute__((noinline)) void callTheDecoys() {
    IsEglKHRFenceSyncSupported();
    __velmar_log_print(6, "decoy", "record");
}
}  // namespace gltest

namespace proof {
__attribute__((noinline)) void callTheDecoys() {
    gltest::callTheDecoys();
    asm volatile("");  // not a tail call: this frame stays on the stack
}
}  // namespace proof

// The threads take turns: two accesses at the same instant can both miss the
// other in TSan's shadow, and a race went unreported so. A relaxed flag orders
// them without a happens-before that TSan would see, so each race stays one.
static std::atomic<bool> mainDone{false};

int main() {
    std::thread other([] {
        while (!mainDone.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        proof::callTheDecoys();
    });
    proof::callTheDecoys();
    mainDone.store(true, std::memory_order_relaxed);
    other.join();
}
