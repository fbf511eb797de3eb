// A decoy of the log layer, as decoy_library.cpp is of the library: under
// the layer's file name and with its function's name.
#include "faults.h"

static DecoyCounters counters;

extern "C" int __velmar_log_print(int, const char *, const char *, ...) {
    return commitDecoyFaults(counters);
}
