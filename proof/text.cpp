/*
 * Builds strings by printf pattern and by joining parts; format measures its result with one
 * vsnprintf pass and writes it with a second.
 */
#include "text.h"

#include <cstdarg>
#include <cstdio>

namespace proof {

std::string format(const char *pattern, ...) {
    va_list arguments, again;
    va_start(arguments, pattern);
    // The measuring pass uses up arguments, so the writing pass needs its own copy.
    va_copy(again, arguments);
    int length = vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    vsnprintf(&out[0], out.size() + 1, pattern, again);
    va_end(again);
    return out;
}

std::string joined(const std::vector<std::string> &parts, const char *between) {
    std::string text;
    for (const std::string &part : parts) {
        text += (text.empty() ? "" : between) + part;
    }
    return text;
}

}  // namespace proof
