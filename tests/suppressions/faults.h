// The faults the decoys commit (decoy_library.cpp, decoy_log.cpp), each on a
// line of its own, so that each is a finding of its own: a race on a
// counter of each access size, an invalid read of each size and an invalid
// write just past a block, a branch on memory never written, and the block
// lost. Every access size and kind that a suppression might name, so that
// one widened to hide it is seen. Inlined into the decoy's function, whose
// frame names it.
#ifndef DECOY_FAULTS_H
#define DECOY_FAULTS_H

#include <cstdint>
#include <cstdlib>

// Each in an 8-byte cell of its own: TSan reports one race a cell.
struct DecoyCounters {
    alignas(8) uint8_t one;
    alignas(8) uint16_t two;
    alignas(8) uint32_t four;
    alignas(8) uint64_t eight;
};

// The faults are the point: GCC sees some of them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Warray-bounds"

// Read through a volatile, so that the compiler cannot see the accesses are
// past the block.
static volatile size_t decoyPast = 16;

__attribute__((always_inline)) inline int commitDecoyFaults(DecoyCounters &counters) {
    // Unlocked, from two threads: data races of 1, 2, 4 and 8 bytes.
    counters.one++;
    counters.two++;
    counters.four++;
    counters.eight++;
    char *lost = static_cast<char *>(malloc(16));  // lost on return: a definite leak
    if (lost == nullptr) {
        return 0;
    }
    volatile char *block = lost;
    size_t past = decoyPast;  // 16: the first byte past the block, aligned for every size
    int sum = block[past];
    sum += *reinterpret_cast<volatile uint16_t *>(block + past);
    sum += static_cast<int>(*reinterpret_cast<volatile uint32_t *>(block + past));
    sum += static_cast<int>(*reinterpret_cast<volatile uint64_t *>(block + past));
    *reinterpret_cast<volatile uint64_t *>(block + past) = 1;
    if (block[0] == 1) {  // never written: a branch on an uninitialised value
        decoyPast = 16;   // a volatile store, which keeps the branch a branch
    }
    return sum;
}

#endif
