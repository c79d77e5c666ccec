// handheld windows: every top-level window of every process on the device.
#include "device_windows.h"

#include <cstdio>

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 0);
    DeviceWindowList list = DeviceWindows(5000);
    for (const DeviceWindow& window : list.windows)
        std::printf("%d %s\n", static_cast<int>(window.pid), window.line.c_str());
    std::fflush(stdout);
    ReportProblems("windows", list);
    return list.problems.empty() ? kExitOk : kExitFailure;
}

} // namespace

const Command kWindowsCommand = {
    "windows",
    "list the top-level windows of the device's processes",
    "usage: handheld windows    print one line a top-level window:\n"
    "                           'PID HWND shown|hidden CLASS \"TITLE\"', the processes in the\n"
    "                           order they started, each one's windows in creation order.\n"
    "                           Exit 1, naming it on stderr, when a process that serves\n"
    "                           windows does not answer (it is stopped, say); the others'\n"
    "                           windows are listed all the same.\n",
    Run,
};

} // namespace handheld::tool
