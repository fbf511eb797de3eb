// A decoy of the library for the tests of the suppression files: built under
// the library's file name, with its export's name, it commits the faults of
// faults.h, as the library must never do. A suppression that would hide it
// would hide the library too.
#include "faults.h"

static DecoyCounters counters;

bool IsEglKHRFenceSyncSupported() { return commitDecoyFaults(counters) != 1; }
