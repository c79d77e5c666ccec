/*
 * Keeps looking apart from making: ExpectDevice and DeviceToChange both ask
 * ExistingDeviceDirectory first, and only the latter goes on to DeviceDirectory when nothing is
 * found.
 */
#include "which_device.h"

#include "base/device_directory.h"

#include <cstdio>
#include <stdexcept>

namespace handheld::tool {

std::string DeviceNamed() {
    return LocateDevice().Described();
}

std::string NoDevice() {
    return "no device at " + DeviceNamed();
}

std::filesystem::path ExpectDevice() {
    std::optional<std::filesystem::path> directory = ExistingDeviceDirectory();
    if (!directory)
        throw std::runtime_error(NoDevice());
    return *directory;
}

std::filesystem::path DeviceToChange(const char* command) {
    if (std::optional<std::filesystem::path> directory = ExistingDeviceDirectory())
        return *directory;
    // Reached only when the check above found no device, so one already there is never announced
    // as new.
    std::filesystem::path directory = DeviceDirectory();
    std::fprintf(stderr, "handheld %s: made a new device at %s\n", command, DeviceNamed().c_str());
    return directory;
}

} // namespace handheld::tool
