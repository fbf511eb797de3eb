// The development-host log layer: line format, truncation, robustness and
// whole lines under concurrent writers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stderr_capture.h"
#include "velmar_log.h"

namespace {

// One priority and the text expected before the slash in the line it produces.
struct PriorityCase {
    int priority;
    const char *shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace; a
// failing case then shows its priority.
void PrintTo(const PriorityCase &c, std::ostream *os) { *os << c.priority; }

class LogPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(LogPriority, PrefixesTheLine) {
    StderrCapture capture;
    __velmar_log_print(GetParam().priority, "egl_fence", "EGL FENCE: error waiting for fence: %#x", 0x3001);
    EXPECT_EQ(capture.finish(),
              std::string(GetParam().shown) + "/egl_fence: EGL FENCE: error waiting for fence: 0x3001\n");
}

// 2 to 7 map to letters; values on either side, negative ones included, are expected as plain
// decimals, so -3 starts its line with "-3/".
INSTANTIATE_TEST_SUITE_P(Cases, LogPriority,
                         ::testing::Values(PriorityCase{2, "V"}, PriorityCase{3, "D"}, PriorityCase{4, "I"},
                                           PriorityCase{5, "W"}, PriorityCase{6, "E"}, PriorityCase{7, "F"},
                                           PriorityCase{0, "0"}, PriorityCase{1, "1"}, PriorityCase{8, "8"},
                                           PriorityCase{-3, "-3"}));

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST(Log, NullTagOrFormatPrintsAPlaceholder) {
    StderrCapture capture;
    __velmar_log_print(VELMAR_LOG_WARN, nullptr, "code %d", 7);
    __velmar_log_print(VELMAR_LOG_WARN, "t", nullptr);
    // The surplus arguments must be ignored when there is no format to consume them.
    __velmar_log_print(VELMAR_LOG_WARN, nullptr, nullptr, 1, 2);
    EXPECT_EQ(capture.finish(), "W/(null): code 7\nW/t: (null)\nW/(null): (null)\n");
}
#pragma GCC diagnostic pop

TEST(Log, ReturnsBytesWrittenAndKeepsErrno) {
    StderrCapture capture;
    // Set after the capture is built, since its system calls may change errno themselves.
    errno = ENOTTY;
    EXPECT_EQ(__velmar_log_print(VELMAR_LOG_INFO, "t", "%s", "abc"), 9);  // "I/t: abc\n"
    EXPECT_EQ(errno, ENOTTY);
}

TEST(Log, UnwritableStderrIsReportedNotFatal) {
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    close(STDERR_FILENO);
    errno = ENOTTY;
    int result = __velmar_log_print(VELMAR_LOG_ERROR, "t", "lost");
    // Read before dup2 and close, which could overwrite it. Standard error is also restored before
    // the first expectation, so that a failure is reported with the descriptor back in place.
    int errnoAfter = errno;
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(result, -EBADF);
    EXPECT_EQ(errnoAfter, ENOTTY);
}

struct TruncationCase {
    const char *name;
    size_t tagLength, bodyLength;
    size_t lineLength;  // newline included
};

// With a one-letter tag the fixed parts take 2 + 1 + 2 + 1 = 6 bytes: a body of kMax - 6 fills the
// line exactly, and one of kMax - 5 loses its last character so that the newline still fits.
constexpr size_t kMax = VELMAR_LOG_LINE_MAX;
// "E/" + tag + ": " + body + "\n"
const TruncationCase kTruncationCases[] = {
    {"FitsWithOneToSpare", 1, kMax - 7, kMax - 1},
    {"FitsExactly", 1, kMax - 6, kMax},
    {"OneOver", 1, kMax - 5, kMax},
    {"FarOver", 1, 5 * kMax, kMax},
    {"TagFillsTheLine", 5 * kMax, 10, kMax},
};

void PrintTo(const TruncationCase &c, std::ostream *os) { *os << c.name; }

class LogTruncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(LogTruncation, CutsTheLineAndEndsItWithANewline) {
    const TruncationCase &c = GetParam();
    std::string tag(c.tagLength, 't'), body(c.bodyLength, 'x');
    StderrCapture capture;
    int written = __velmar_log_print(VELMAR_LOG_ERROR, tag.c_str(), "%s", body.c_str());
    const std::string &line = capture.finish();
    EXPECT_EQ(static_cast<size_t>(written), c.lineLength);
    // Stops the test on a wrong size: on an empty line, back() would be undefined and size() - 1
    // would wrap.
    ASSERT_EQ(line.size(), c.lineLength);
    EXPECT_EQ(line.back(), '\n');
    std::string whole = "E/" + tag + ": " + body;
    EXPECT_EQ(line.substr(0, line.size() - 1), whole.substr(0, line.size() - 1))
        << "the line is the record's start";
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LogTruncation, ::testing::ValuesIn(kTruncationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Records must fit untruncated for the padding check to hold: the longest, "I/w0: record 1999 "
// plus padding and newline, takes 18 + 300 + 1 = 319 bytes.
TEST(Log, ConcurrentWritersNeverTearALine) {
    constexpr int kThreads = 8, kRecords = 2000;
    const std::string padding(300, '.');
    StderrCapture capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++) {
        writers.emplace_back([&, t] {
            std::string tag = "w" + std::to_string(t);
            for (int n = 0; n < kRecords; n++) {
                __velmar_log_print(VELMAR_LOG_INFO, tag.c_str(), "record %d %s", n, padding.c_str());
            }
        });
    }
    // Joined before finish(), or late records would go to the restored standard error and be
    // missed.
    for (std::thread &writer : writers) {
        writer.join();
    }
    const std::string &text = capture.finish();

    // The record number expected next from each writer; lines of different writers may interleave
    // freely.
    std::vector<int> next(kThreads, 0);
    size_t lines = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Without this stop, npos + 1 would wrap to 0 and the loop would start over.
        ASSERT_NE(end, std::string::npos) << "the output ends inside a line";
        std::string line = text.substr(start, end - start);
        int t = -1, n = -1, used = 0;
        // %n is not counted in the result, hence 2; it stores where the padding starts, 15 for
        // "I/w3: record 7 ".
        ASSERT_EQ(sscanf(line.c_str(), "I/w%d: record %d %n", &t, &n, &used), 2) << line;
        // Checked before t indexes next.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(n, next[t]++) << "each writer's records arrive whole and in order";
        EXPECT_EQ(line.substr(static_cast<size_t>(used)), padding) << line;
        lines++;
        start = end + 1;
    }
    // Catches records missing from a writer's end, which leave no gap in its numbering: 8 * 2000 =
    // 16000 lines are due.
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kRecords));
}

}  // namespace
