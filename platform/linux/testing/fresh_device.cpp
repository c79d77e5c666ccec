/*
 * The constructor publishes a new directory through process-wide environment variables and the
 * destructor withdraws them before deleting it, so devices must live one after another.
 */
#include "testing/fresh_device.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace handheld::testing {

FreshDevice::FreshDevice(Cache cache) : ownCache_(cache == Cache::OwnFolder) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "handheld-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern names the directory only afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a device directory for the test");
    directory_ = pattern;
    setenv("HANDHELD_DIR", directory_.c_str(), 1);
    if (ownCache_)
        setenv("XDG_CACHE_HOME", (directory_ / "cache").c_str(), 1);
    // Tests never open a window on the desktop or draw on the terminal.
    setenv("HANDHELD_DISPLAY", "headless", 1);
}

FreshDevice::~FreshDevice() {
    unsetenv("HANDHELD_DIR");
    if (ownCache_)
        unsetenv("XDG_CACHE_HOME");
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

} // namespace handheld::testing
