#include "base/device_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace handheld {

namespace {

std::filesystem::path DefaultDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state)
        return std::filesystem::path(state) / "handheld";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error("neither HANDHELD_DIR nor HOME is set");
    return std::filesystem::path(home) / ".local" / "state" / "handheld";
}

} // namespace

std::filesystem::path DeviceDirectory() {
    const char* named = std::getenv("HANDHELD_DIR");
    std::filesystem::path directory =
        (named && *named) ? std::filesystem::path(named) : DefaultDirectory();
    // The parents are ordinary folders; the device itself is private to its
    // user, since its sockets accept window messages.
    std::error_code error;
    if (directory.has_parent_path())
        std::filesystem::create_directories(directory.parent_path(), error);
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the device directory " + directory.string() + ": " +
                                 std::strerror(errno));
    return directory;
}

} // namespace handheld
