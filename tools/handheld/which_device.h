// Which device a command works on, and what it says of it. A command that
// only looks never makes a device: where there is none it says so, naming
// the directory it looked in and how it came to be that one (HANDHELD_DIR,
// or the default), since a device looked for in the wrong place otherwise
// looks like an empty one. A command that changes the device makes it when
// it is missing, as a program does, and says that it did.
#pragma once

#include <filesystem>
#include <string>

namespace handheld::tool {

// "/tmp/my-handheld (HANDHELD_DIR)", or "/home/u/.local/state/handheld (the
// default: HANDHELD_DIR is not set)". Throws std::runtime_error when no
// device can be named (a relative HANDHELD_DIR, no HOME).
std::string DeviceNamed();

// "no device at " and DeviceNamed().
std::string NoDevice();

// For the commands that only look: the device directory. Throws
// std::runtime_error with NoDevice() when it does not exist, which main
// prints as "handheld COMMAND: no device at ..." with exit code 1; and, as
// DeviceDirectory does, when it cannot be used.
std::filesystem::path ExpectDevice();

// For the commands that change the device: the device directory, made when
// it is missing, which is said on stderr ("handheld COMMAND: made a new
// device at ...").
std::filesystem::path DeviceToChange(const char* command);

} // namespace handheld::tool
