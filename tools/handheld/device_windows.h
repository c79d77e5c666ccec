// The device's top-level windows as the handheld command sees them: it asks
// every process with a window server for its windows, picks one by its title
// and sends that window's process a request. The driving
// commands (windows, wait, controls, click, slide, key, softkey, send) are
// built on this.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace handheld::tool {

struct DeviceWindow {
    pid_t pid = 0;
    std::string line;   // as its process gave it (formats/window_line.h)
    std::string handle; // the HWND as written there; empty for a line of another shape
    std::string title;  // as it is, its escapes undone
};

struct DeviceWindowList {
    // The processes in the order they started, each one's windows in its own
    // order.
    std::vector<DeviceWindow> windows;
    // One line for each process that serves windows but did not list them:
    // "process 1234 does not answer" (within the time given: it is stopped,
    // or too busy), or its reason for failing the request.
    std::vector<std::string> problems;
    // The processes of those that did not answer at all, in the same order.
    std::vector<pid_t> silent;
    // Whether the device directory exists, and how many of its processes
    // serve windows, answering or not: for saying where nothing was found.
    bool deviceExists = false;
    std::size_t servers = 0;
};

// Every process's windows. A process that ends while it is asked is simply
// not there; a device that does not exist has none, and is not made. Throws
// std::runtime_error, saying why, when the device cannot be used (a regular
// file, another user's directory, one others may write).
DeviceWindowList DeviceWindows(int timeoutMs);

// `what` (such as NoWindowTitled's words) and where it was not found: "...
// on the device D", with ", which has no windows" when none of its
// processes serves windows; or "...: no device at D" (which_device.h).
std::string NothingFound(const DeviceWindowList& list, const std::string& what);
// "no window titled \"TITLE\"", the title quoted as 'handheld windows' writes it.
std::string NoWindowTitled(const std::string& title);

// Writes each of the list's problems on stderr, "handheld VERB: PROBLEM".
void ReportProblems(const char* verb, const DeviceWindowList& list);

// The window with exactly this title. Several processes may have one (a
// second copy of a program, say): the one of the process that started last
// wins, which is the last of them `handheld windows` lists; within one
// process, the first.
std::optional<DeviceWindow> FindWindowByTitle(const std::vector<DeviceWindow>& windows,
                                              const std::string& title);

// Sends {verb, HWND, arguments...} to the process of the window titled
// `title` and returns the exit code: 0 when it was done (the reply's body
// printed when `printBody`), 1 with a message on stderr when there is no such
// window (naming the processes that did not answer, which may have it, and
// the device looked in), its process does not answer, or the request failed;
// throws UsageError when the request's arguments do not fit the window.
int RequestOnWindow(const char* verb, const std::string& title,
                    const std::vector<std::string>& arguments, bool printBody);
// The same request, the reply's body given to `body` rather than printed.
int RequestOnWindow(const char* verb, const std::string& title,
                    const std::vector<std::string>& arguments, std::string& body);

// How long a process is given to answer each request of a command: one that
// is stopped, or too busy, is named as not answering once this has passed.
// HANDHELD_TITLE_HELP says it in seconds.
constexpr int kAnswerLimitMs = 5000;

// The usage lines shared by the commands that take a window's title.
#define HANDHELD_TITLE_HELP                                                                        \
    "TITLE is a top-level window's exact title, as it is: 'handheld windows' writes a\n"           \
    "'\"' or '\\' of a title escaped with a backslash, and a control character as \\n,\n"          \
    "\\t or \\xHH, which TITLE does not. When several processes have one, the process\n"           \
    "started last is taken (the last one 'handheld windows' lists). A process that\n"              \
    "does not answer within 5 s (it is stopped, or too busy) is named on stderr, and\n"            \
    "the command exits 1.\n"

} // namespace handheld::tool
