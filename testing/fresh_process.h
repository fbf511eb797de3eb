// The library caches its probe for the life of the process, so each case runs
// in a forked child that starts with the library untouched; the parent never
// calls it. A child's failed assertions print as usual and fail the case; a
// child that skips (GTEST_SKIP, with its reason) makes the case skipped. A
// child still running at the test's deadline (watchdog.h) is killed and
// fails its case by name, wherever it hung: in the probe, a wait or the
// test's own code. A child dies with the test, however the test ends.
#ifndef FRESH_PROCESS_H
#define FRESH_PROCESS_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "watchdog.h"

constexpr int kSkipped = 77;

template <class Body>
void inFreshProcess(Body body) {
    fflush(nullptr);
    pid_t parent = getpid();
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Killed with its parent, or at once where the parent is gone already.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(1);
        }
        body();
        fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : ::testing::Test::IsSkipped() ? kSkipped : 0);
    }
    int status = 0;
    pid_t done;
    for (useconds_t pause = 100; (done = waitpid(child, &status, WNOHANG)) == 0 &&
                                 watchdog::Clock::now() < watchdog::testDeadline();
         pause = pause < 10000 ? pause * 2 : pause) {
        usleep(pause);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the case's process was still running when the test's time-out was near, and "
                  "was killed";
    }
    ASSERT_EQ(done, child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) {
        GTEST_SKIP() << "skipped in the case's own process, for the reason given above";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "child killed by signal " : "child exit status ")
        << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
}

#endif
