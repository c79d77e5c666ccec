// The device directory: the folder that is one simulated handheld (its
// registry file, its codec chip, its windows' sockets). Every process that
// names the same directory sees the same device.
#pragma once

#include <filesystem>
#include <string>

namespace handheld {

// HANDHELD_DIR, or ${XDG_STATE_HOME:-$HOME/.local/state}/handheld; created
// with mode 0700 on first use. Read from the environment on every call, so a
// test may point the process at a fresh device before it touches one.
std::filesystem::path DeviceDirectory();

} // namespace handheld
