// handheld wait: until a window with a title exists, or has gone.
#include "device_windows.h"
#include "commands.h"
#include "which_device.h"
#include "windows_watch.h"

#include "formats/window_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace handheld::tool {

namespace {

// A process that did not answer (it is stopped, say) may answer later
// without anything to wake the wait: it is asked again this often.
constexpr auto kUnansweredRetry = std::chrono::milliseconds(250);

// Whole or decimal seconds, such as 10 or 0.5.
std::chrono::milliseconds ParseSeconds(const std::string& text) {
    std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    bool digitsOnly = !whole.empty() && whole.size() <= 7 &&
                      whole.find_first_not_of("0123456789") == std::string::npos &&
                      fraction.find_first_not_of("0123456789") == std::string::npos &&
                      (point == std::string::npos || !fraction.empty());
    if (!digitsOnly)
        throw UsageError("not a number of seconds for --timeout: '" + text + "'");
    long long milliseconds = std::stoll(whole) * 1000;
    for (std::size_t digit = 0, scale = 100; digit < fraction.size() && scale > 0;
         ++digit, scale /= 10)
        milliseconds += (fraction[digit] - '0') * static_cast<long long>(scale);
    return std::chrono::milliseconds(milliseconds);
}

int Run(const std::vector<std::string>& arguments) {
    std::optional<std::string> title;
    bool gone = false;
    std::chrono::milliseconds timeout(10000);
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        if (arguments[at] == "--gone") {
            gone = true;
        } else if (arguments[at] == "--timeout") {
            if (++at == arguments.size())
                throw UsageError("--timeout needs a number of seconds");
            timeout = ParseSeconds(arguments[at]);
        } else if (arguments[at].rfind("--", 0) == 0) {
            throw UsageError("unknown option '" + arguments[at] + "'");
        } else if (title) {
            throw UsageError("one title only");
        } else {
            title = arguments[at];
        }
    }
    if (!title)
        throw UsageError("say which window's title");
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looked at first; only a wait that has to wait watches the folder, and
    // then looks again at once, for what changed before the watch began, so
    // that a window that comes or goes after that look wakes it. A device
    // that is not there yet is waited for too (its program may be
    // starting), and not made.
    WindowsWatch watch;
    DeviceWindowList list;
    bool exists = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        int callTimeout = static_cast<int>(std::clamp<long long>(left.count(), 100, 5000));
        list = DeviceWindows(callTimeout);
        exists = FindWindowByTitle(list.windows, *title).has_value();
        // A process that did not answer may have the window: it has not gone.
        if (gone && !exists && list.problems.empty()) {
            // Gone from a device that is not there: right, but most likely
            // not the device meant.
            if (!list.deviceExists)
                std::fprintf(stderr, "handheld wait: %s\n", NoDevice().c_str());
            return kExitOk;
        }
        if (!gone && exists)
            return kExitOk;
        left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (!watch.Begun()) {
            watch.Begin();
            continue;
        }
        std::vector<pid_t> processes;
        for (const DeviceWindow& window : list.windows)
            processes.push_back(window.pid);
        // Every change of the device's windows wakes the wait; only a process
        // that did not answer is asked again unprompted.
        bool changed =
            watch.Wait(processes, list.problems.empty() ? left : std::min(left, kUnansweredRetry));
        if (!changed && list.problems.empty())
            break;
    }
    ReportProblems("wait", list);
    const double seconds = timeout.count() / 1000.0;
    char after[32];
    std::snprintf(after, sizeof after, " after %.3g s", seconds);
    const std::string quoted = gwes::QuoteText(*title);
    if (gone && !exists)
        std::fprintf(stderr, "handheld wait: a window titled %s may still be there%s\n",
                     quoted.c_str(), after);
    else if (gone)
        std::fprintf(stderr, "handheld wait: still a window titled %s%s\n", quoted.c_str(), after);
    else
        std::fprintf(stderr, "handheld wait: %s\n",
                     NothingFound(list, NoWindowTitled(*title) + after).c_str());
    return kExitFailure;
}

} // namespace

const Command kWaitCommand = {
    "wait",
    "wait until a window with a title exists, or has gone",
    "usage: handheld wait TITLE [--gone] [--timeout SECONDS]\n"
    "    exit 0 as soon as a top-level window titled TITLE exists (with --gone: as soon\n"
    "    as none does), 1 when SECONDS (default 10; decimals allowed, such as 0.5) have\n"
    "    passed first. A window is gone only when every process that serves windows\n"
    "    has answered without it. A device that does not exist is waited for, not made;\n"
    "    with --gone it has no window, which stderr says.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
