// The driver faults on record, cmake/driver-faults.txt's rows compiled in,
// and the one rule that picks those that hold for a driver stack: the
// running proof asks it with the driver's own renderer, the build with none
// (row_rule.cpp prints its answers for CMake). No GL here.
#ifndef KNOWN_ROWS_H
#define KNOWN_ROWS_H

#include <string>
#include <vector>

namespace proof {

// The faults of cmake/driver-faults.txt, by their names there.
enum class Fault {
    None,
    // The driver renders inside the draw calls: nothing is left for any wait,
    // so the read-back cannot show one. Not a fault of the wait.
    SignalledAtCreation,
    // The wait and glFinish return at once, the work still running, in every
    // round whose work was flushed before the call (by a glFlush, or by a
    // fence of the app's own made after the work).
    EarlyReturnAfterFlush,
    // The wait and glFinish return early now and then with nothing flushed
    // before them: in at most half the rounds of a condition.
    EarlyReturnAtRandom,
    // The wait returns before the work is done in most rounds of a condition
    // with nothing flushed before it: it does not wait.
    EarlyReturnAlways,
    // The wait returns before long work is done, in most rounds of it, as a
    // wait with a time limit does, though it covers the short work.
    EarlyReturnOnLongWork,
    // The wait covered the work, yet an app's fence made after the work
    // still reads unsignalled after it.
    StaleStatus,
};
constexpr Fault kFaults[] = {Fault::SignalledAtCreation,   Fault::EarlyReturnAfterFlush,
                             Fault::EarlyReturnAtRandom,   Fault::EarlyReturnAlways,
                             Fault::EarlyReturnOnLongWork, Fault::StaleStatus};
const char *faultName(Fault fault);
// The fault of that name, or Fault::None.
Fault faultNamed(const std::string &name);

// A row of cmake/driver-faults.txt: one expectation, its id (the heading of
// its evidence in docs/drivers.md), the driver (DRIVER or DRIVER@ABI), the
// fault, the Mesa release series it holds for ("22.3"), and the pattern
// (fnmatch) of the renderer, the whole driver stack, it was measured on.
struct KnownRow {
    const char *id, *driver, *fault, *mesa, *renderer;
};
// Where a fault may not be a proof's (cannot-run: the driver crashes before
// any proof, under this host's emulator).
constexpr char kCannotRun[] = "cannot-run";

// What the rule found for a stack: the rows that hold, of DRIVER@ABI where
// one holds, else of DRIVER; or, where none does, the nearest rows (of the
// running Mesa's series on another stack, else all of the driver's) set
// aside, and why.
struct KnownRows {
    std::vector<const KnownRow *> rows, aside;
    std::string why;
    // The ids of the rows that hold, else of those set aside, ", " between.
    std::string ids() const;
    // Their faults, ", " between, in the order of the table.
    std::string faults() const;
    // Their Mesa series, and their renderer patterns, " " between, each once.
    // The ids read "row ID" or "rows ID, ID" (what the rows are called).
    std::string series() const;
    std::string renderers() const;
    std::string named() const;
};
// The rows for DRIVER on ABI and MESA (a version, "25.0.7"), the renderer
// (GL_RENDERER; empty: any) and the faults of cannot-run rows, or of every
// other.
KnownRows rowsFor(const std::string &driver, const std::string &abi, const std::string &mesa,
                  const std::string &renderer, bool cannotRun);
// The same, of the rows of TABLE.
KnownRows rowsFor(const std::vector<KnownRow> &table, const std::string &driver,
                  const std::string &abi, const std::string &mesa, const std::string &renderer,
                  bool cannotRun);
// Whether two Mesa versions are of one release series: 22.3.6 and 22.3.7, or
// 22.3 and 22.3.6.
bool sameSeries(const std::string &a, const std::string &b);
// The driver that a GL_RENDERER names: its first word.
std::string driverOf(const std::string &renderer);
// Every row, as the table has them.
const std::vector<KnownRow> &allRows();

}  // namespace proof

#endif
