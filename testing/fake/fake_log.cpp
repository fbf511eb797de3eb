/*
 * Formats log lines as printf would and keeps them in memory, where tests read them back as a
 * copy.
 */
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "fake_platform.h"
#include "velmar_log.h"

namespace fake {
namespace {
std::mutex mutex;
std::vector<LogRecord> records;
}  // namespace

std::vector<LogRecord> logRecords() {
    std::lock_guard<std::mutex> lock(mutex);
    return records;
}

}  // namespace fake

extern "C" int __velmar_log_print(int priority, const char *tag, const char *format, ...) {
    char message[VELMAR_LOG_LINE_MAX];
    va_list args;
    va_start(args, format);
    // Cuts a longer message to fit, terminator included. Formatting into the caller's own stack
    // buffer needs no lock.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(fake::mutex);
    // Long runs keep only the first records, so memory stays flat.
    if (fake::records.size() < 1000) {
        fake::records.push_back({priority, tag, format, message});
    }
    return 1;
}
