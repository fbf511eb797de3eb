// Runs one case N times, for callgrind: the difference between two runs with
// different N, divided by the difference in N, is the exact instruction count
// of one iteration, start-up and the first, probing call cancelled out.
// usage: count_driver CASE N
#include <cstdio>
#include <cstdlib>

#include "cases.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s floor|floor-entry|probe|entry-unsupported|entry-supported|inline N\n", argv[0]);
        return 2;
    }
    std::string which = argv[1];
    long n = atol(argv[2]);
    if (which == "floor") {
        for (long i = 0; i < n; i++) {
            bool value = FloorReadFlag();
            asm volatile("" : : "r"(value));
        }
    } else if (which == "floor-entry") {
        for (long i = 0; i < n; i++) {
            FloorEntry(nullptr, nullptr);
            asm volatile("");
        }
    } else if (which == "probe") {
        bench::prepare(true);
        for (long i = 0; i < n; i++) {
            bool value = IsEglKHRFenceSyncSupported();
            asm volatile("" : : "r"(value));
        }
    } else if (which == "entry-unsupported" || which == "entry-supported") {
        bench::prepare(which == "entry-supported");
        for (long i = 0; i < n; i++) {
            bench::entry();
            asm volatile("");
        }
    } else if (which == "inline") {
        bench::prepare(true);
        bench::InlineFence fence;
        for (long i = 0; i < n; i++) {
            fence();
            asm volatile("");
        }
    } else {
        fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    return 0;
}
