// Counts for the long runs, from the command line (--calls=N and the like),
// so that CI runs modest counts and `make stress` the full ones; and the
// process's resident memory, to see that it stays flat.
#ifndef STRESS_COUNTS_H
#define STRESS_COUNTS_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace stress {

// Reads the tool's own flags, each --NAME=N with N a whole decimal number
// from 0 to 10^9, from what GoogleTest left of argv. Anything else (an
// unknown flag, "1e6", "abc", a number out of range) stops the program with a
// usage message and exit status 2, so that a mistyped count never passes as
// a short run.
struct Flag {
    const char *name;
    long *value;
};

template <size_t N>
void parseFlags(int argc, char **argv, const Flag (&flags)[N]) {
    auto usage = [&](const char *arg) {
        fprintf(stderr, "%s: bad argument '%s'\nusage: %s [GoogleTest flags]", argv[0], arg,
                argv[0]);
        for (const Flag &flag : flags) {
            fprintf(stderr, " [--%s=N]", flag.name);
        }
        fprintf(stderr, "   (N a whole number from 0 to 10^9)\n");
        exit(2);
    };
    for (int i = 1; i < argc; i++) {
        const Flag *match = nullptr;
        const char *text = nullptr;
        for (const Flag &flag : flags) {
            size_t length = strlen(flag.name);
            if (strncmp(argv[i], "--", 2) == 0 && strncmp(argv[i] + 2, flag.name, length) == 0 &&
                argv[i][2 + length] == '=') {
                match = &flag;
                text = argv[i] + 3 + length;
            }
        }
        if (match == nullptr || *text < '0' || *text > '9') {
            usage(argv[i]);
        }
        char *end = nullptr;
        errno = 0;
        long value = strtol(text, &end, 10);
        if (*end != '\0' || errno != 0 || value > 1000000000L) {
            usage(argv[i]);
        }
        *match->value = value;
    }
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
    strtol(text, &field, 10);                                   // total size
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
