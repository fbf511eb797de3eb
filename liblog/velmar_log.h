// Development-host stand-in for the platform log library, liblog.so.
// Each record is written to standard error as one line, "P/tag: message",
// ended by the newline the message ends in, or by one added.
#ifndef VELMAR_LOG_H
#define VELMAR_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VELMAR_LOG_VERBOSE = 2,
    VELMAR_LOG_DEBUG = 3,
    VELMAR_LOG_INFO = 4,
    VELMAR_LOG_WARN = 5,
    VELMAR_LOG_ERROR = 6,
    VELMAR_LOG_FATAL = 7,
};

// Longest line written, newline included; longer records are truncated.
#define VELMAR_LOG_LINE_MAX 1024

// Writes one record. Returns the number of bytes written, or a negative errno
// when standard error cannot be written. Never aborts, and leaves errno as
// it found it.
int __velmar_log_print(int priority, const char *tag, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif
