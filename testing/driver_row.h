// The wait proof judged against the running driver's row of
// cmake/driver-faults.txt (the proof picks it by the driver stack, as the
// check tool does), and whether the test turns it the other way
// (LUMARIX_FLIP_ROW); and whether the test asks for the timing judge where
// the witness could run (LUMARIX_JUDGE=timing).
#ifndef DRIVER_ROW_H
#define DRIVER_ROW_H

#include <cstdlib>
#include <string>

#include "wait_proof.h"

namespace gltest {

inline bool judgedByTiming() {
    const char *judge = getenv("LUMARIX_JUDGE");
    return judge != nullptr && std::string(judge) == "timing";
}

inline bool flipsRow() {
    const char *flip = getenv("LUMARIX_FLIP_ROW");
    return flip != nullptr && *flip != 0;
}

inline proof::Verdict judgeWaitAgainstRow(const proof::WaitEvidence &evidence) {
    return proof::judgeWait(evidence, flipsRow());
}

}  // namespace gltest

#endif
