// Fails the process, saying so, when a call that must return does not: a
// fence wait that never signals would otherwise hold a test until CTest's
// time-out, with no word of what hung. An alarm, not a thread: it adds
// nothing for ThreadSanitizer to follow. One at a time.
//
// Every watchdog fires before the test's own time-out. The limits are
// lumarix_add_test's (cmake/testing.cmake), in the environment of every
// test, for this and the JVM's watchdog alike: LUMARIX_TEST_DEADLINE, the
// seconds after the start when every watchdog fires at the latest, and
// LUMARIX_WAIT_LIMIT, the seconds a fence wait may take. Unset outside CTest:
// no limit then.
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

// Whole seconds in the environment variable NAME; a day where unset.
inline unsigned limitSeconds(const char *name) {
    const char *text = getenv(name);
    long seconds = text != nullptr ? strtol(text, nullptr, 10) : 0;
    return seconds > 0 && seconds < 86400 ? static_cast<unsigned>(seconds) : 86400;
}

// When every watchdog of the process fires at the latest.
inline Clock::time_point testDeadline() {
    return kStart + std::chrono::seconds(limitSeconds("LUMARIX_TEST_DEADLINE"));
}

// Whole seconds left before testDeadline(), at least 1.
inline unsigned secondsLeft() {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(testDeadline() - Clock::now());
    return left.count() > 1 ? static_cast<unsigned>(left.count()) : 1;
}

}  // namespace watchdog

class Watchdog {
public:
    // Seconds a fence wait of the real stack may take, natively or under an
    // emulator; one takes well under one there.
    static unsigned fenceWaitSeconds() { return watchdog::limitSeconds("LUMARIX_WAIT_LIMIT"); }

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
    // Gives it `seconds` more from now (no later than the test's deadline),
    // for calls made one after another: from any thread, since it only sets
    // the process's alarm again, and says what it said.
    void rearm(unsigned seconds) {
        unsigned left = watchdog::secondsLeft();
        alarm(seconds < left ? seconds : left);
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
