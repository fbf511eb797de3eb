// Fails the process, saying so, when a call that must return does not: a
// fence wait that never signals would otherwise hold a test until CTest's
// time-out, minutes later and with no word of what hung. An alarm, not a
// thread: it adds nothing for ThreadSanitizer to follow. One at a time.
#ifndef WATCHDOG_H
#define WATCHDOG_H

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

class Watchdog {
public:
    // Seconds of the real stack, natively or under an emulator: a fence wait
    // there takes well under one.
    static constexpr unsigned kFenceWaitSeconds = 60;

    Watchdog(const char *what, unsigned seconds) {
        snprintf(message(), kMessageSize, "FAIL: %s did not return within %u s\n", what, seconds);
        signal(SIGALRM, [](int) {
            // Only async-signal-safe calls here.
            ssize_t ignored = write(STDOUT_FILENO, message(), strlen(message()));
            (void)ignored;
            _exit(3);
        });
        alarm(seconds);
    }
    ~Watchdog() { alarm(0); }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    static constexpr size_t kMessageSize = 256;
    static char *message() {
        static char text[kMessageSize];
        return text;
    }
};

#endif
