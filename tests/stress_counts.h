// Counts for the long runs, from the command line (--calls=N and the like),
// so that CI runs modest counts and `make stress` the full ones; and the
// process's resident memory, to see that it stays flat.
#ifndef STRESS_COUNTS_H
#define STRESS_COUNTS_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace stress {

// Reads --NAME=N from argv, or returns fallback.
inline long count(int argc, char **argv, const char *name, long fallback) {
    std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            return atol(argv[i] + prefix.size());
        }
    }
    return fallback;
}

// Read with plain read(2): stdio's first use would itself allocate, and show
// up as growth.
inline long readResidentBytes() {
    char text[128] = {};
    int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0 || read(fd, text, sizeof text - 1) <= 0) {
        if (fd >= 0) {
            close(fd);
        }
        return 0;
    }
    close(fd);
    char *field = nullptr;
    strtol(text, &field, 10);                // total size
    return strtol(field, nullptr, 10) * sysconf(_SC_PAGESIZE);  // resident
}

// The first reading binds the symbols it uses, which maps pages of libc; it
// is thrown away so that it does not show up as growth in the next one.
inline long residentBytes() {
    static long bound = readResidentBytes();
    (void)bound;
    return readResidentBytes();
}

}  // namespace stress

#endif
