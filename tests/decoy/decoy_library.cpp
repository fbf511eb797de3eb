// A decoy of the library for the tests of the suppression files: built under
// the library's file name, with its export's name, it races, leaks and reads
// past a block, as the library must never do. A suppression that would hide
// it would hide the library too.
#include <cstdlib>

// Read through a volatile, so that the compiler cannot see the read is past
// the block.
static volatile int past = 16;

static int calls;

bool IsEglKHRFenceSyncSupported() {
    calls++;  // unlocked, from two threads: a data race
    char *lost = static_cast<char *>(calloc(16, 1));
    // One past the block, and the block dropped: an invalid read and a
    // definite leak.
    return lost != nullptr && reinterpret_cast<volatile char *>(lost)[past] != 1 && calls > 0;
}
