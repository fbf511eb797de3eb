// Fails the process, saying so, when a call that must return does not: a
// fence wait that never signals would otherwise hold a test until CTest's
// time-out, with no word of what hung. An alarm, not a thread: it adds
// nothing for ThreadSanitizer to follow. One at a time.
//
// Every watchdog fires before the test's own time-out: CTest's tests get it
// in LUMARIX_TEST_TIMEOUT (seconds; lumarix_add_test sets it), and no
// watchdog outlasts testDeadline(), a tenth of it before the end.
#ifndef WATCHDOG_H
#define WATCHDOG_H

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace watchdog {

using Clock = std::chrono::steady_clock;

// When the process started, near enough: static initialisation. A forked
// child inherits its parent's, so a case's child has the test's deadline.
inline const Clock::time_point kStart = Clock::now();

// When every watchdog of the process fires at the latest; far off outside
// CTest.
inline Clock::time_point testDeadline() {
    const char *timeout = getenv("LUMARIX_TEST_TIMEOUT");
    long seconds = timeout != nullptr ? strtol(timeout, nullptr, 10) : 0;
    if (seconds <= 0) {
        return kStart + std::chrono::hours(24);
    }
    return kStart + std::chrono::seconds(seconds - (seconds + 9) / 10);
}

// Whole seconds left before testDeadline(), at least 1.
inline unsigned secondsLeft() {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(testDeadline() - Clock::now());
    return left.count() > 1 ? static_cast<unsigned>(left.count()) : 1;
}

}  // namespace watchdog

class Watchdog {
public:
    // Seconds of the real stack, natively or under an emulator: a fence wait
    // there takes well under one.
    static constexpr unsigned kFenceWaitSeconds = 60;

    // Fails the process if it is still alive in `seconds`, or at the test's
    // deadline if that comes first.
    Watchdog(const char *what, unsigned seconds) {
        unsigned left = watchdog::secondsLeft();
        if (left < seconds) {
            snprintf(message(), kMessageSize,
                     "FAIL: %s did not return within %u s, when the test's time-out was near\n",
                     what, left);
        } else {
            snprintf(message(), kMessageSize, "FAIL: %s did not return within %u s\n", what,
                     seconds);
        }
        signal(SIGALRM, [](int) {
            // Only async-signal-safe calls here.
            ssize_t ignored = write(STDOUT_FILENO, message(), strlen(message()));
            (void)ignored;
            _exit(3);
        });
        alarm(left < seconds ? left : seconds);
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
