// The check tool in two processes: the driver's work runs in a child, so
// that a crash or a hang in the driver cannot take the report with it; the
// parent prints what the child finds as it finds it, bounds every step, and
// always ends with a result line and a whole JSON object.
#ifndef CHECK_SUPERVISOR_H
#define CHECK_SUPERVISOR_H

#include <functional>
#include <string>

#include "report.h"

namespace check {

// The child's side: a step begins (bounded by the step limit from now), a
// section is found, the run ends with its result.
void sendStep(const char *name);
void sendRendered(const Rendered &rendered);
void sendEnd(const std::string &result, const std::string &reason, int exit);

// Runs child in a process of its own, its stdout sent to stderr so that the
// driver's own output stays out of the report, and relays what it sends:
// text lines as they come, or the JSON object once the run ends. A step
// that does not end within stepLimit seconds is stopped, the child killed;
// a child that dies before its end is reported with its signal and step.
// Returns the exit of the result.
int supervise(bool json, unsigned stepLimit, const std::function<void()> &child);
// Ends the run before it starts, as a child's cannot-run would: the tool's
// line, the result and its reason. Returns its exit.
int refuse(bool json, const std::string &reason);

}  // namespace check

#endif
