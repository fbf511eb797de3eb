// Calls the decoys from two threads, from frames named like the wait proof's
// and the test support's, under which the real-stack tests call the library:
// a suppression anchored on those frames alone would hide the library.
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

int main() {
    std::thread other(proof::callTheDecoys);
    proof::callTheDecoys();
    other.join();
}
