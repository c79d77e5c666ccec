// Two devices under one Wine prefix are apart: a check of the Windows
// build's layer that the comparison makes beside its sessions, with two Wine
// drivers at once, each on a device of its own. A start on the second device
// while the first runs shows a second panel; the second's set-up leaves the
// first's settings, and each saves its own; a device name the layer cannot
// use stops the program at once with the reason on stderr and exit code 1.
#pragma once

#include <string>
#include <vector>

namespace handheld::wine_compare {

// Empty when the devices are apart, else what was found instead. The
// driver's command is the runner (wine64), the driver, then the programs'
// Windows builds, the equaliser first; the devices are named after `prefix`.
std::vector<std::string> CheckDevicesApart(const std::vector<std::string>& driverCommand,
                                           const std::string& prefix);

} // namespace handheld::wine_compare
