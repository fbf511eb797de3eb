// The development-host log layer: line format, truncation, robustness and
// whole lines under concurrent writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stderr_capture.h"
#include "velmar_log.h"

namespace {

struct PriorityCase {
    int priority;
    const char *shown;
};

void PrintTo(const PriorityCase &c, std::ostream *os) { *os << c.priority; }

class LogPriority : public ::testing::TestWithParam<PriorityCase> {};

// The expected line is the shown priority, a slash, the tag and the message. Priorities 2 to 7
// have a letter; others appear as their number, so -3 gives a line that starts with "-3/egl_fence:
// ".
TEST_P(LogPriority, PrefixesTheLine) {
    StderrCapture capture;
    __velmar_log_print(GetParam().priority, "egl_fence", "EGL FENCE: error waiting for fence: %#x",
                       0x3001);
    EXPECT_EQ(capture.finish(), std::string(GetParam().shown) +
                                    "/egl_fence: EGL FENCE: error waiting for fence: 0x3001\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, LogPriority,
                         ::testing::Values(PriorityCase{2, "V"}, PriorityCase{3, "D"},
                                           PriorityCase{4, "I"}, PriorityCase{5, "W"},
                                           PriorityCase{6, "E"}, PriorityCase{7, "F"},
                                           PriorityCase{0, "0"}, PriorityCase{1, "1"},
                                           PriorityCase{8, "8"}, PriorityCase{-3, "-3"}));

// The record's own trailing newline ends the line; only the last one is
// taken for it.
TEST(Log, ATrailingNewlineEndsTheLineOnce) {
    const struct {
        const char *message, *line;
    } cases[] = {
        {"done", "I/t: done\n"}, {"done\n", "I/t: done\n"}, {"done\n\n", "I/t: done\n\n"},
        {"\n", "I/t: \n"},       {"", "I/t: \n"},           {"two\nlines\n", "I/t: two\nlines\n"},
    };
    // Each case has a capture of its own. The returned count is that of the line written, not of
    // the message: "done" and "done\n" both give 10 bytes, "done\n\n" gives 11.
    for (const auto &c : cases) {
        StderrCapture capture;
        int written = __velmar_log_print(VELMAR_LOG_INFO, "t", "%s", c.message);
        EXPECT_EQ(capture.finish(), c.line) << "message \"" << c.message << "\"";
        EXPECT_EQ(written, static_cast<int>(strlen(c.line)));
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST(Log, NullTagOrFormatPrintsAPlaceholder) {
    StderrCapture capture;
    __velmar_log_print(VELMAR_LOG_WARN, nullptr, "code %d", 7);
    __velmar_log_print(VELMAR_LOG_WARN, "t", nullptr);
    __velmar_log_print(VELMAR_LOG_WARN, nullptr, nullptr, 1, 2);
    EXPECT_EQ(capture.finish(), "W/(null): code 7\nW/t: (null)\nW/(null): (null)\n");
}
#pragma GCC diagnostic pop

TEST(Log, ReturnsBytesWrittenAndKeepsErrno) {
    StderrCapture capture;
    // Set after the capture is in place, since the calls that set it up may change errno. ENOTTY
    // is a marker that must come through the print unchanged.
    errno = ENOTTY;
    EXPECT_EQ(__velmar_log_print(VELMAR_LOG_INFO, "t", "%s", "abc"), 9);  // "I/t: abc\n"
    EXPECT_EQ(errno, ENOTTY);
}

// With descriptor 2 closed the write fails with EBADF, which must come back negated as the result
// while the caller's errno stays as it was.
TEST(Log, UnwritableStderrIsReportedNotFatal) {
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    close(STDERR_FILENO);
    errno = ENOTTY;
    int result = __velmar_log_print(VELMAR_LOG_ERROR, "t", "lost");
    // Copied at once, because the dup2 and close that restore stderr may change errno before the
    // checks.
    int errnoAfter = errno;
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(result, -EBADF);
    EXPECT_EQ(errnoAfter, ENOTTY);
}

// The lengths of a tag and a body, with the length of the line they must give. Lines longer than
// kMax are cut to it, and the newline counts towards the limit.
struct TruncationCase {
    const char *name;
    size_t tagLength, bodyLength;
    size_t lineLength;  // newline included
};

// Besides tag and body a line has 5 bytes: "E/", ": " and the newline. With a tag of one byte, a
// body of kMax - 6 thus fills it exactly, and kMax - 5 loses its last byte. A tag of kMax - 4
// makes a prefix of 2 + (kMax - 4) + 2 = kMax bytes, so the newline takes the place of its final
// space.
constexpr size_t kMax = VELMAR_LOG_LINE_MAX;
// "E/" + tag + ": " + body + "\n"
// clang-format off
const TruncationCase kTruncationCases[] = {
    {"FitsWithOneToSpare", 1, kMax - 7, kMax - 1},
    {"FitsExactly", 1, kMax - 6, kMax},
    {"OneOver", 1, kMax - 5, kMax},
    {"FarOver", 1, 5 * kMax, kMax},
    {"TagFillsTheLine", 5 * kMax, 10, kMax},
    // The prefix alone ("E/" + tag + ": ") is exactly a line, or one short:
    // where the clamp of the prefix is off by one, the newline lands past
    // the line buffer.
    {"PrefixFillsTheLineExactly", kMax - 4, 0, kMax},
    {"PrefixFillsTheLineBodyCut", kMax - 4, 10, kMax},
    {"PrefixOneShortOfTheLine", kMax - 5, 0, kMax},
};
// clang-format on

void PrintTo(const TruncationCase &c, std::ostream *os) { *os << c.name; }

class LogTruncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(LogTruncation, CutsTheLineAndEndsItWithANewline) {
    const TruncationCase &c = GetParam();
    std::string tag(c.tagLength, 't'), body(c.bodyLength, 'x');
    StderrCapture capture;
    int written = __velmar_log_print(VELMAR_LOG_ERROR, tag.c_str(), "%s", body.c_str());
    const std::string &line = capture.finish();
    EXPECT_EQ(static_cast<size_t>(written), c.lineLength);
    // Fatal, because back() and size() - 1 below need a line that is not empty.
    ASSERT_EQ(line.size(), c.lineLength);
    EXPECT_EQ(line.back(), '\n');
    // The record as it would be without a limit. Everything before the newline must be its
    // beginning, which also holds when the cut falls inside the tag.
    std::string whole = "E/" + tag + ": " + body;
    EXPECT_EQ(line.substr(0, line.size() - 1), whole.substr(0, line.size() - 1))
        << "the line is the record's start";
}

INSTANTIATE_TEST_SUITE_P(Cases, LogTruncation, ::testing::ValuesIn(kTruncationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// At namespace scope because a lambda used as a signal handler cannot capture, and atomic because
// the handler changes it in the middle of other code.
std::atomic<int> interruptions{0};

// A write to a full pipe blocks; a signal whose handler has no SA_RESTART
// then ends it with EINTR, before any byte is written, and the log must write
// the whole line again.
TEST(Log, RetriesAWriteInterruptedByASignal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Non-blocking while the pipe is being filled, so that a full pipe ends the loops with EAGAIN
    // instead of hanging the test.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    char filler[4096];
    memset(filler, '.', sizeof filler);
    // Counts the filler bytes, so that the record can be found behind them at the end.
    size_t filled = 0;
    ssize_t n;
    while ((n = write(fds[1], filler, sizeof filler)) > 0) {
        filled += static_cast<size_t>(n);
    }
    ASSERT_EQ(errno, EAGAIN);
    // Single bytes up to the brim: the next write of any size must block.
    while (write(fds[1], filler, 1) == 1) {
        filled++;
    }
    // Blocking again: otherwise the log's write would fail at once with EAGAIN, and there would be
    // no sleep to interrupt.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);

    struct sigaction handler = {}, previous = {};
    handler.sa_handler = [](int) {
        interruptions++;
    };
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no SA_RESTART
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);

    // Both identities are taken here, in the thread that will write; the helper would get its own.
    // The kernel's id names the directory under /proc, the pthread handle is what pthread_kill
    // needs.
    pid_t writer = static_cast<pid_t>(syscall(SYS_gettid));
    pthread_t writerThread = pthread_self();
    std::string drained;
    std::thread helper([&] {
        // Wait until the writer sleeps in its write, then interrupt it once.
        std::string stat = "/proc/self/task/" + std::to_string(writer) + "/stat";
        // Looks every 5 ms, for about 2 seconds at most, and then sends the signal whatever it
        // saw, so the test cannot hang here.
        for (int tries = 0; tries < 400; tries++) {
            usleep(5000);
            char text[512] = {};
            FILE *file = fopen(stat.c_str(), "r");
            if (file != nullptr) {
                size_t n = fread(text, 1, sizeof text - 1, file);
                fclose(file);
                // The state letter stands two characters after the parenthesis that closes the
                // command name, as in "123 (name) S 1". The last one is sought because the name
                // may itself hold parentheses or spaces.
                const char *state = strrchr(text, ')');
                if (n > 0 && state != nullptr && state[2] == 'S') {
                    break;
                }
            }
        }
        usleep(50000);
        pthread_kill(writerThread, SIGUSR1);
        // The pipe is left full until the signal has had time to act. Draining it sooner could let
        // the write finish without an interruption.
        usleep(50000);
        // Until the record has come, or nothing more comes: a log that gave
        // up on EINTR never writes it.
        char chunk[4096];
        struct pollfd readable = {fds[0], POLLIN, 0};
        // The filler has no newline, so the first one seen ends the record. The 2-second poll
        // bounds the wait when no record comes.
        while (drained.find('\n') == std::string::npos && poll(&readable, 1, 2000) == 1) {
            ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            drained.append(chunk, static_cast<size_t>(n));
        }
    });
    // Blocks in this thread until the helper has interrupted it and then made room in the pipe.
    int written = __velmar_log_print(VELMAR_LOG_ERROR, "egl_fence",
                                     "EGL FENCE: error waiting for fence: %#x", 0x3003);
    helper.join();
    dup2(saved, STDERR_FILENO);
    close(saved);
    sigaction(SIGUSR1, &previous, nullptr);
    close(fds[0]);
    close(fds[1]);

    const std::string line = "E/egl_fence: EGL FENCE: error waiting for fence: 0x3003\n";
    EXPECT_EQ(interruptions.load(), 1) << "the signal did not arrive";
    EXPECT_EQ(written, static_cast<int>(line.size())) << "the interrupted write was not retried";
    // Fatal, as substr throws when its start lies past the end of the string.
    ASSERT_GE(drained.size(), filled);
    EXPECT_EQ(drained.substr(filled), line);
}

TEST(Log, ConcurrentWritersNeverTearALine) {
    constexpr int kThreads = 8, kRecords = 2000;
    // Makes each line over 300 bytes long, so that mixed writes would show. A line must still fit
    // within VELMAR_LOG_LINE_MAX, or the comparison with the padding below fails.
    const std::string padding(300, '.');
    StderrCapture capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++) {
        writers.emplace_back([&, t] {
            std::string tag = "w" + std::to_string(t);
            for (int n = 0; n < kRecords; n++) {
                __velmar_log_print(VELMAR_LOG_INFO, tag.c_str(), "record %d %s", n,
                                   padding.c_str());
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    const std::string &text = capture.finish();

    // The number expected next from each writer. Lines of different writers may come in any order,
    // but those of one must count up from 0 without gaps.
    std::vector<int> next(kThreads, 0);
    size_t lines = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the output ends inside a line";
        std::string line = text.substr(start, end - start);
        int t = -1, n = -1, used = 0;
        // The %n stores how many characters were read and is not counted in the result, hence 2.
        // The space before it skips the blank, so for "I/w3: record 17 ..." used is 16, where the
        // padding starts.
        ASSERT_EQ(sscanf(line.c_str(), "I/w%d: record %d %n", &t, &n, &used), 2) << line;
        // Checked before t is used as an index into next.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(n, next[t]++) << "each writer's records arrive whole and in order";
        EXPECT_EQ(line.substr(static_cast<size_t>(used)), padding) << line;
        lines++;
        start = end + 1;
    }
    // 8 writers with 2000 records each make 16000 lines; this catches records missing from a
    // writer's end, which the running numbers cannot show.
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kRecords));
}

}  // namespace
