// Sends standard error into a pipe, as a device's log reader would see it.
#ifndef STDERR_CAPTURE_H
#define STDERR_CAPTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

// For the life of the object, collects everything written to standard error.
class StderrCapture {
public:
    StderrCapture() {
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        reader_ = std::thread([this, in = fds[0]] {
            char chunk[4096];
            ssize_t n;
            while ((n = read(in, chunk, sizeof chunk)) > 0) {
                text_.append(chunk, static_cast<size_t>(n));
            }
            close(in);
        });
    }
    ~StderrCapture() { finish(); }

    // Restores standard error and returns what was written.
    const std::string &finish() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
            reader_.join();
        }
        return text_;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

#endif
