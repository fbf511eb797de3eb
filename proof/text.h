#pragma once

// Text helpers shared by the proof and the check tool.
#include <string>
#include <vector>

namespace proof {

// printf into a string of any length; the compiler checks the arguments
// against the pattern.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

// The parts in order, with between between each two.
std::string joined(const std::vector<std::string> &parts, const char *between);

}  // namespace proof
