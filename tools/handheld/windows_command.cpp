// handheld windows: every top-level window of every process on the device.
#include "device_windows.h"
#include "commands.h"
#include "which_device.h"

#include "formats/window_line.h"

#include <cstdio>
#include <stdexcept>

namespace handheld::tool {

namespace {

// Windows go to stdout, and what went wrong to stderr. A process that fails to answer costs only
// its own lines.
int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 0);
    DeviceWindowList list = DeviceWindows(kAnswerLimitMs);
    // Thrown before anything is printed, so a device that does not exist is not taken for one
    // without windows, which is a success.
    if (!list.deviceExists)
        throw std::runtime_error(NoDevice());
    for (const DeviceWindow& window : list.windows)
        std::printf("%s\n", gwes::FormatListedWindow(window.pid, window.line).c_str());
    // Stdout is buffered when it is not a terminal; flushing here keeps the list ahead of the
    // problems when both streams go to one place.
    std::fflush(stdout);
    ReportProblems("windows", list);
    // An empty list names the device it came from, on stderr: a device
    // named wrongly looks just like one without windows.
    if (list.windows.empty() && list.problems.empty())
        std::fprintf(stderr, "handheld windows: the device %s has no windows\n",
                     DeviceNamed().c_str());
    // Problems alone decide the code: with three processes, one of them stopped, the windows of
    // the other two are printed and the exit is still a failure, while an empty list without
    // problems is a success.
    return list.problems.empty() ? kExitOk : kExitFailure;
}

} // namespace

const Command kWindowsCommand = {
    "windows",
    "list the top-level windows of the device's processes",
    "usage: handheld windows    print one line per top-level window:\n"
    "                           'PID HWND shown|hidden CLASS \"TITLE\"', the processes in the\n"
    "                           order they started, each one's windows in creation order;\n"
    "                           in TITLE a '\"' or '\\' is escaped with a backslash, a\n"
    "                           control character written as \\n, \\r, \\t or \\xHH. Without\n"
    "                           windows, stderr names the device. Exit 1, naming it on\n"
    "                           stderr, when a process that serves windows does not answer\n"
    "                           within 5 s (it is stopped, say), the others' windows listed\n"
    "                           all the same; or when the device does not exist (nothing\n"
    "                           is made).\n",
    Run,
};

} // namespace handheld::tool
