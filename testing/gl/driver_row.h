// The driver's row of cmake/driver-faults.txt as the build gives it to each
// test (LUMARIX_EXPECTED_FAULT, empty for a driver with none), and whether
// the test turns it the other way (LUMARIX_FLIP_ROW): the wait proof judged
// against them.
#ifndef DRIVER_ROW_H
#define DRIVER_ROW_H

#include <cstdlib>
#include <string>

#include "wait_proof.h"

namespace gltest {

inline std::string driverRow() {
    const char *row = getenv("LUMARIX_EXPECTED_FAULT");
    return row != nullptr ? row : "";
}

inline proof::Verdict judgeWaitAgainstRow(const proof::WaitEvidence &evidence) {
    const char *flip = getenv("LUMARIX_FLIP_ROW");
    return proof::judgeWait(evidence, driverRow(), flip != nullptr && *flip != 0);
}

}  // namespace gltest

#endif
