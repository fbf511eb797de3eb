// A decoy of the log layer, as decoy_library.cpp is of the library: under
// the layer's file name and with its function's name.
#include <cstdlib>

static volatile int past = 16;

static int records;

extern "C" int __velmar_log_print(int, const char *, const char *, ...) {
    records++;
    char *lost = static_cast<char *>(calloc(16, 1));
    return lost != nullptr && reinterpret_cast<volatile char *>(lost)[past] != 1 ? records : 0;
}
