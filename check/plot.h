// The check tool's picture of a run (--plot FILE.svg): a panel for each
// condition with its rounds in the order they ran, each drawn as what it
// showed (early, covered, nothing, disputed), at the share of the work it
// left (the witness) or the time its read-back took, against the timing
// judge's limit and glFinish's median (timing). Titled with the device, the
// driver and the result. docs/check.md shows two and says how to read them.
#ifndef CHECK_PLOT_H
#define CHECK_PLOT_H

#include <string>

#include "report.h"

namespace check {

// The SVG of a run's rounds; result is the run's ("returns-early").
std::string plotSvg(const Report &report, const std::string &result);

}  // namespace check

#endif
