// Calls the decoys from two threads, from a frame named like the test
// support's, under which the real-stack tests call the library.
#include <thread>

bool IsEglKHRFenceSyncSupported();
extern "C" int __velmar_log_print(int, const char *, const char *, ...);

namespace gltest {
__attribute__((noinline)) void callTheDecoys() {
    IsEglKHRFenceSyncSupported();
    __velmar_log_print(6, "decoy", "record");
}
}  // namespace gltest

int main() {
    std::thread other(gltest::callTheDecoys);
    gltest::callTheDecoys();
    other.join();
}
