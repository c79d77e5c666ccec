#include "remote/window_sockets.h"

#include "base/device_directory.h"

#include <cstring>
#include <string>

namespace handheld::remote {

std::filesystem::path WindowsFolder() {
    return DeviceFolder("windows");
}

std::optional<std::filesystem::path> ExistingWindowsFolder() {
    return ExistingDeviceFolder("windows");
}

std::filesystem::path SocketPathOf(const std::filesystem::path& folder, pid_t pid) {
    return folder / (std::to_string(pid) + ".sock");
}

std::optional<pid_t> PidOfSocketName(const char* name) {
    const char* digit = name;
    long long pid = 0;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        pid = pid * 10 + (*digit - '0');
        if (pid > 0x7FFFFFFF)
            return std::nullopt;
    }
    if (digit == name || *name == '0' || std::strcmp(digit, ".sock") != 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

} // namespace handheld::remote
