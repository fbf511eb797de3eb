/*
 * Runs the check in a forked child and reports for it from the parent, so that a driver that
 * crashes or hangs still leaves a result. In the child, sendStep, sendRendered and sendEnd write
 * framed messages to a pipe; the parent's Relay takes them apart, prints text lines at once and
 * keeps JSON fields until the end. A second pipe carries what the driver prints. Step messages
 * move a deadline, and a child that stays silent past it is killed. Once the child is reaped,
 * Relay::finish weighs what it said against how it ended and prints the end.
 */
#include "supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "misfit.h"

namespace check {

namespace {

using Clock = std::chrono::steady_clock;

// Stays -1 in the parent, where send then does nothing.
int channel = -1;  // the child's end of the pipe

void writeAll(int fd, const std::string &data) {
    // write may take only part of the data or be interrupted by a signal; both go round again.
    for (size_t done = 0; done < data.size();) {
        ssize_t wrote = write(fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            _exit(kCannotRun);  // the parent is gone: no one to report to
        }
        done += static_cast<size_t>(wrote);
    }
}

// A message: its kind, its length (4 bytes, the host's order) and its text.
void send(char kind, const std::string &text) {
    if (channel < 0) {
        return;
    }
    uint32_t length = static_cast<uint32_t>(text.size());
    std::string frame(1, kind);
    // The host's order will do, as both ends are one program on one machine. The step egl is S,
    // then 3 in four bytes, then egl: 8 bytes.
    frame.append(reinterpret_cast<const char *>(&length), sizeof length);
    writeAll(channel, frame + text);
}

const char *signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGKILL:
        return "SIGKILL";
    case SIGTERM:
        return "SIGTERM";
    case SIGPIPE:
        return "SIGPIPE";
    case SIGTRAP:
        return "SIGTRAP";
    }
    return "a signal";
}

// What the parent has of the run.
struct Relay {
    bool json = false;
    unsigned stepLimit = 60;
    std::string step = "starting the check";
    Clock::time_point deadline;
    std::map<std::string, std::string> fields;
    std::string buffer;
    // What the driver printed itself (the child's stdout and stderr), a line
    // at a time: each to stderr once, "driver: " before it, however often
    // it came (Mesa's wayland client warns once per display it probes).
    std::string driverBuffer;
    std::set<std::string> driverSaid;
    // Set by an end message; finish goes by it to tell a fault before the result from one after
    // it.
    bool ended = false;
    std::string result, reason, teardown;
    int exit = kCannotRun;

    void print(const Rendered &rendered) {
        if (!json) {
            for (const std::string &line : rendered.lines) {
                printf("%s\n", line.c_str());
            }
            fflush(stdout);
        } else if (rendered.field != nullptr) {
            fields[rendered.field] = rendered.json;
        }
    }
    void receive(char kind, const std::string &text);
    // Takes every whole message off the buffer.
    void take() {
        const size_t head = 1 + sizeof(uint32_t);
        while (buffer.size() >= head) {
            uint32_t length;
            memcpy(&length, buffer.data() + 1, sizeof length);
            // The rest has not arrived yet: the buffer stays as it is until the next read.
            if (buffer.size() < head + length) {
                return;
            }
            receive(buffer[0], buffer.substr(head, length));
            buffer.erase(0, head + length);
        }
    }
    // Takes every whole line the driver printed; at its end, the rest too.
    void takeDriver(bool all) {
        for (size_t end; (end = driverBuffer.find('\n')) != std::string::npos ||
                         (all && !driverBuffer.empty());) {
            std::string line = driverBuffer.substr(0, end);
            // Without a newline, end + 1 would wrap to 0 and erase nothing, and the loop would not
            // end.
            driverBuffer.erase(0, end == std::string::npos ? std::string::npos : end + 1);
            if (driverSaid.insert(line).second) {
                fprintf(stderr, "driver: %s\n", line.c_str());
            }
        }
        fflush(stderr);
    }
    void finish(int status, bool stopped);
};

void Relay::receive(char kind, const std::string &text) {
    if (kind == 'S') {
        step = text;
        // Only a new step moves the deadline; lines and fields do not.
        deadline = Clock::now() + std::chrono::seconds(stepLimit);
    } else if (kind == 'L') {
        // No field, so in JSON mode the line is dropped: its section's value comes in an F
        // message.
        print({{text}, nullptr, ""});
    } else if (kind == 'F') {
        size_t end = text.find('\0');
        fields[text.substr(0, end)] = text.substr(end + 1);
    } else if (kind == 'E') {
        size_t first = text.find('\0'), second = text.find('\0', first + 1);
        result = text.substr(0, first);
        reason = text.substr(first + 1, second - first - 1);
        exit = atoi(text.c_str() + second + 1);
        ended = true;
    }
}

// The end, from what the child said, or how it ended without saying.
void Relay::finish(int status, bool stopped) {
    std::string how;
    // Tested first: the supervisor's own SIGKILL would otherwise read as a crash of the driver.
    if (stopped) {
        how = "the step \"" + step + "\" did not end within " + std::to_string(stepLimit) + " s";
    } else if (WIFSIGNALED(status)) {
        int number = WTERMSIG(status);
        how = "the driver crashed in the step \"" + step + "\": killed by signal " +
              std::to_string(number) + " (" + signalName(number) + ", " + strsignal(number) + ")";
    } else if (!ended || WEXITSTATUS(status) != 0) {
        how = "the check's process ended in the step \"" + step + "\" with exit status " +
              std::to_string(WEXITSTATUS(status)) + (ended ? "" : ", before its result");
    }
    if (!ended) {
        // A loader of another install crashes or hangs the process as it
        // starts: said where it is so.
        std::string misfit = loaderMisfit();
        how += misfit.empty() ? "" : "; " + misfit;
        result = "cannot-run";
        reason = how;
        exit = kCannotRun;
    } else if (!how.empty()) {
        // The result and its exit code stand, whatever went wrong afterwards; the trouble goes to
        // the teardown's word.
        teardown = how + (stopped ? ", after the result was known: the tool stopped it"
                                  : ", after the result was known");
    }
    if (ended) {
        print(renderTeardown(teardown));
    }
    for (const Rendered &rendered : renderEnd(result, reason, exit)) {
        print(rendered);
    }
    if (json) {
        fields["schema"] = std::to_string(kSchema);
        const char *between = "{\n";
        for (const char *field : kFields) {
            // Fields that never came, as after a crash, are written as null, so the object has all
            // of kFields in their order.
            auto found = fields.find(field);
            printf("%s  \"%s\": %s", between, field,
                   found != fields.end() ? found->second.c_str() : "null");
            between = ",\n";
        }
        printf("\n}\n");
        fflush(stdout);
    }
}

}  // namespace

void sendStep(const char *name) { send('S', name); }

// Sends both forms whichever was asked for; the parent prints the lines or the fields.
void sendRendered(const Rendered &rendered) {
    for (const std::string &line : rendered.lines) {
        send('L', line);
    }
    if (rendered.field != nullptr) {
        // A char '\0' is appended as a byte; the literal "\0" would add nothing. receive splits at
        // the first one.
        send('F', std::string(rendered.field) + '\0' + rendered.json);
    }
}

void sendEnd(const std::string &result, const std::string &reason, int exit) {
    send('E', result + '\0' + reason + '\0' + std::to_string(exit));
}

int refuse(bool json, const std::string &reason) {
    Relay relay;
    relay.json = json;
    relay.print(renderTool());
    // Feeds the end message in directly, with no child, so that a refusal takes the same way out
    // as a run; status 0 below reads as a normal exit, so no teardown trouble is added.
    relay.receive('E',
                  std::string("cannot-run") + '\0' + reason + '\0' + std::to_string(kCannotRun));
    relay.finish(0, false);
    return relay.exit;
}

int supervise(bool json, unsigned stepLimit, const std::function<void()> &child) {
    int pipe[2], said[2];
    if (pipe2(pipe, O_CLOEXEC) != 0 || pipe2(said, O_CLOEXEC) != 0) {
        perror("lumarix-eglfence-check: pipe");
        return kCannotRun;
    }
    // Text still buffered would be copied into the child by fork and written out twice.
    fflush(stdout);
    pid_t parent = getpid(), pid = fork();
    if (pid == 0) {
        close(pipe[0]);
        // Dies with the parent, whichever way the parent ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended between fork and prctl, and then the signal would not come.
        if (getppid() != parent) {
            _exit(kCannotRun);
        }
        close(said[0]);
        dup2(said[1], STDERR_FILENO);
        dup2(said[1], STDOUT_FILENO);
        close(said[1]);
        channel = pipe[1];
        child();
        // exit, not _exit: handlers that loaded libraries left run here, under the parent's watch,
        // and trouble in them is reported as the teardown's.
        exit(0);
    }
    // The parent's copies of the write ends must go, or read would never see the end of either
    // pipe.
    close(pipe[1]);
    close(said[1]);
    if (pid < 0) {
        perror("lumarix-eglfence-check: fork");
        return kCannotRun;
    }
    Relay relay;
    relay.json = json;
    relay.stepLimit = stepLimit;
    relay.deadline = Clock::now() + std::chrono::seconds(stepLimit);
    bool stopped = false;
    for (char data[4096];;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(relay.deadline - Clock::now());
        pollfd ready[2] = {{pipe[0], POLLIN, 0}, {said[0], POLLIN, 0}};
        // A deadline already past gives 0, as a negative timeout would wait without limit. The
        // driver's pipe is left out once closed.
        int polled = poll(ready, said[0] >= 0 ? 2 : 1,
                          static_cast<int>(std::max<long long>(0, left.count())));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            kill(pid, SIGKILL);
            stopped = true;
            break;
        }
        if (said[0] >= 0 && (ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t got = read(said[0], data, sizeof data);
            if (got > 0) {
                relay.driverBuffer.append(data, static_cast<size_t>(got));
                relay.takeDriver(false);
            } else if (got == 0 || errno != EINTR) {
                close(said[0]);
                said[0] = -1;
            }
        }
        if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        ssize_t got = read(pipe[0], data, sizeof data);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The end of this pipe is the child's end, exit handlers included, since the child does
        // not close it itself.
        if (got <= 0) {
            break;
        }
        relay.buffer.append(data, static_cast<size_t>(got));
        relay.take();
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(pipe[0]);
    // What the driver printed last, up to its end; nothing it left running
    // holds the tool past it.
    if (said[0] >= 0) {
        fcntl(said[0], F_SETFL, O_NONBLOCK);
        char data[4096];
        for (ssize_t got; (got = read(said[0], data, sizeof data)) > 0;) {
            relay.driverBuffer.append(data, static_cast<size_t>(got));
        }
        close(said[0]);
    }
    // Before finish, so that the driver's last words come ahead of the result.
    relay.takeDriver(true);
    relay.finish(status, stopped);
    return relay.exit;
}

}  // namespace check
