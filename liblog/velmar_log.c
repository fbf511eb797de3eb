#include "velmar_log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

// The whole line goes out in one write(2), and stays below PIPE_BUF, so that
// records from several threads or processes never interleave on a pipe.
_Static_assert(VELMAR_LOG_LINE_MAX <= 4096, "a line must fit in one atomic pipe write");

static int appendPrefix(char *line, int priority, const char *tag) {
    static const char letters[] = "VDIWEF";
    if (tag == NULL) {
        tag = "(null)";
    }
    if (priority >= VELMAR_LOG_VERBOSE && priority <= VELMAR_LOG_FATAL) {
        return snprintf(line, VELMAR_LOG_LINE_MAX,
                        "%c/%s: ", letters[priority - VELMAR_LOG_VERBOSE], tag);
    }
    return snprintf(line, VELMAR_LOG_LINE_MAX, "%d/%s: ", priority, tag);
}

EXPORT int __velmar_log_print(int priority, const char *tag, const char *format, ...) {
    int savedErrno = errno;
    char line[VELMAR_LOG_LINE_MAX];
    // Each snprintf stops one byte short of the end of the line; that byte,
    // where it puts its terminator, takes the newline instead.
    int length = appendPrefix(line, priority, tag);
    if (length < 0) {
        length = 0;
    } else if (length > VELMAR_LOG_LINE_MAX - 1) {
        length = VELMAR_LOG_LINE_MAX - 1;
    }
    if (format == NULL) {
        format = "(null)";
    }
    va_list args;
    va_start(args, format);
    int body = vsnprintf(line + length, (size_t)(VELMAR_LOG_LINE_MAX - length), format, args);
    va_end(args);
    int prefix = length;
    if (body > 0) {
        int fits = VELMAR_LOG_LINE_MAX - 1 - length;
        length += body < fits ? body : fits;
    }
    // A message that ends in a newline of its own keeps it as the line's
    // end, rather than leaving an empty line after it.
    if (length == prefix || line[length - 1] != '\n') {
        line[length++] = '\n';
    }

    ssize_t written;
    do {
        written = write(STDERR_FILENO, line, (size_t)length);
    } while (written < 0 && errno == EINTR);
    int result = written < 0 ? -errno : (int)written;
    errno = savedErrno;
    return result;
}
