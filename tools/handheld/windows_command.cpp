// handheld windows: every top-level window of every process on the device.
#include "device_windows.h"

#include <cstdio>

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 0);
    for (const DeviceWindow& window : DeviceWindows(5000))
        std::printf("%d %s\n", static_cast<int>(window.pid), window.line.c_str());
    return kExitOk;
}

} // namespace

const Command kWindowsCommand = {
    "windows",
    "list the top-level windows of the device's processes",
    "usage: handheld windows    print one line a top-level window:\n"
    "                           'PID HWND shown|hidden CLASS \"TITLE\"', the processes in the\n"
    "                           order they started, each one's windows in creation order\n",
    Run,
};

} // namespace handheld::tool
