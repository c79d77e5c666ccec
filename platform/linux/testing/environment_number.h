// A number a test or benchmark run takes from its environment (a seed, a
// count of steps or units): so that a mistyped one stops the run with the
// reason instead of running it as something else (a seed of 0, a run that
// never ends, one step).
#pragma once

#include <cstdint>

namespace handheld::testing {

// The variable `name` as a whole number, in decimal or in hex after "0x",
// within [least, most]; `otherwise` when it is unset or empty. Anything else
// ("abc", "-5", "1e3", " 7", a number out of range) throws
// std::invalid_argument naming the variable, what it holds and what it may.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t otherwise, std::uint64_t least,
                                std::uint64_t most);

} // namespace handheld::testing
