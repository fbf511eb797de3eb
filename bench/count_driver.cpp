// Runs one case N times, for callgrind: the difference between two runs with
// different N, divided by the difference in N, is the exact instruction count
// of one iteration, start-up and the first, probing call cancelled out.
// usage: count_driver CASE N | count_driver --list
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cases.h"

static int usage(const char *program) {
    fprintf(stderr,
            "usage: %s CASE N   (N a whole number from 1 to 10^9)\n       %s --list\ncases:",
            program, program);
    for (int i = 0; i < bench::kCaseCount; i++) {
        fprintf(stderr, " %s", bench::kCases[i].name);
    }
    fputc('\n', stderr);
    return 2;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        // name|baseline|goal|ceiling|what, one case a line, for scripts/bench.sh
        for (int i = 0; i < bench::kCaseCount; i++) {
            const bench::Case &c = bench::kCases[i];
            printf("%s|%s|%ld|%ld|%s\n", c.name, c.baseline ? c.baseline : "", c.goal, c.ceiling,
                   c.what);
        }
        return 0;
    }
    if (argc != 3) {
        return usage(argv[0]);
    }
    const bench::Case *c = bench::findCase(argv[1]);
    char *end = nullptr;
    errno = 0;
    long n = strtol(argv[2], &end, 10);
    if (c == nullptr || end == argv[2] || *end != '\0' || errno != 0 || n < 1 || n > 1000000000) {
        return usage(argv[0]);
    }
    if (!bench::prepare(*c)) {
        fprintf(stderr, "%s: the library's first answer is not the one this case needs\n", c->name);
        return 1;
    }
    c->count(n);
    return 0;
}
