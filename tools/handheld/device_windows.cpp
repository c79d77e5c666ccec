#include "device_windows.h"

#include "command.h"
#include "remote/window_client.h"
#include "remote/window_sockets.h"
#include "formats/window_line.h"
#include "which_device.h"

#include "base/device_directory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace handheld::tool {

namespace {

using remote::CallWindowProcess;
using remote::Reply;

// When the process started, in clock ticks since boot (0 when unknown): pids
// wrap around, so they do not tell which process is the newer.
unsigned long long StartTimeOf(pid_t pid) {
    // Read without a stream: the first stream of a process sets up its
    // locale, which costs more than the rest of a short command.
    char path[32], stat[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t length = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (length <= 0)
        return 0;
    stat[length] = '\0';
    const char* field = std::strrchr(stat, ')'); // the command's name may hold spaces
    if (!field)
        return 0;
    // After the name: the state is the 3rd field of the line, the start time the 22nd.
    char* end = nullptr;
    for (int index = 3; index <= 22; ++index) {
        while (*field == ' ' || *field == ')')
            ++field;
        if (!*field)
            return 0;
        if (index == 22)
            return std::strtoull(field, &end, 10);
        field = std::strchr(field, ' ');
        if (!field)
            return 0;
    }
    return 0;
}

// Whether the process still runs and still has its window server's socket:
// one that did neither has simply ended.
bool StillServes(const std::filesystem::path& folder, pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    struct stat status;
    return lstat((folder / (std::to_string(pid) + ".sock")).c_str(), &status) == 0;
}

// The processes that serve windows, in the order they started; `list`
// learns whether the device exists and how many serve. `folder` is the
// device's folder of their sockets, when there is one.
std::vector<pid_t> WindowServers(DeviceWindowList& list,
                                 std::optional<std::filesystem::path>& folder) {
    // Asked first so that a device that cannot be used is an error, not a
    // device without windows.
    list.deviceExists = ExistingDeviceDirectory().has_value();
    folder = remote::ExistingWindowsFolder();
    if (!folder)
        return {};
    std::vector<pid_t> servers = remote::WindowProcesses();
    if (servers.size() > 1) {
        std::vector<std::pair<unsigned long long, pid_t>> processes;
        for (pid_t pid : servers)
            processes.emplace_back(StartTimeOf(pid), pid);
        std::sort(processes.begin(), processes.end());
        for (std::size_t at = 0; at < processes.size(); ++at)
            servers[at] = processes[at].second;
    }
    list.servers = servers.size();
    return servers;
}

std::string SilenceOf(pid_t pid) {
    return "process " + std::to_string(pid) + " does not answer";
}

// A problem of the list's when `pid` did not answer, unless it simply ended
// since it was listed.
void NoteSilence(DeviceWindowList& list, const std::filesystem::path& folder, pid_t pid) {
    if (!StillServes(folder, pid))
        return;
    list.problems.push_back(SilenceOf(pid));
    list.silent.push_back(pid);
}

// A refused request's reason on stderr: the exit code. Arguments that do
// not fit the window (a position outside the trackbar's range) are a
// mistake on the command line, told as every other one is.
int Answered(const char* verb, const Reply& reply) {
    if (reply.status == remote::kReplyMisfit)
        throw UsageError(reply.body);
    if (reply.status != 0) {
        std::fprintf(stderr, "handheld %s: %s\n", verb, reply.body.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

// The processes that did not answer, as a sentence's subject and verb:
// "process 12 does not", "processes 12 and 13 do not".
std::string SilentProcesses(const std::vector<pid_t>& silent) {
    std::string names;
    for (std::size_t at = 0; at < silent.size(); ++at)
        names += (at == 0                   ? ""
                  : at + 1 == silent.size() ? " and "
                                            : ", ") +
                 std::to_string(silent[at]);
    return silent.size() == 1 ? "process " + names + " does not" : "processes " + names + " do not";
}

int NotFound(const char* verb, const std::string& title, const DeviceWindowList& list) {
    if (list.silent.empty()) {
        ReportProblems(verb, list);
        std::fprintf(stderr, "handheld %s: %s\n", verb,
                     NothingFound(list, NoWindowTitled(title)).c_str());
        return kExitFailure;
    }
    // A process that did not answer may well have the window: that is the
    // one thing known, said once, rather than a "no window" that may be false.
    for (const std::string& problem : list.problems)
        if (std::none_of(list.silent.begin(), list.silent.end(),
                         [&](pid_t pid) { return problem == SilenceOf(pid); }))
            std::fprintf(stderr, "handheld %s: %s\n", verb, problem.c_str());
    std::fprintf(stderr, "handheld %s: %s answer within %d s, and may have the window titled %s\n",
                 verb, SilentProcesses(list.silent).c_str(), kAnswerLimitMs / 1000,
                 gwes::QuoteText(title).c_str());
    return kExitFailure;
}

// Each server's windows, into `list`.
void ListWindows(DeviceWindowList& list, const std::filesystem::path& folder,
                 const std::vector<pid_t>& servers, int timeoutMs) {
    for (pid_t pid : servers) {
        std::optional<Reply> reply = CallWindowProcess(pid, {"windows"}, timeoutMs);
        if (!reply) {
            NoteSilence(list, folder, pid);
            continue;
        }
        if (reply->status != 0) {
            list.problems.push_back("process " + std::to_string(pid) + ": " + reply->body);
            continue;
        }
        for (std::size_t at = 0; at < reply->body.size();) {
            std::size_t end = std::min(reply->body.find('\n', at), reply->body.size());
            std::string line = reply->body.substr(at, end - at);
            at = end + 1;
            if (line.empty())
                continue;
            DeviceWindow window;
            window.pid = pid;
            window.line = line; // a line of another shape is still shown; it names no title
            if (std::optional<gwes::WindowLine> parsed = gwes::ParseWindowLine(line)) {
                window.handle = parsed->handle;
                window.title = parsed->title;
            }
            list.windows.push_back(window);
        }
    }
}

} // namespace

DeviceWindowList DeviceWindows(int timeoutMs) {
    DeviceWindowList list;
    std::optional<std::filesystem::path> folder;
    std::vector<pid_t> servers = WindowServers(list, folder);
    if (folder)
        ListWindows(list, *folder, servers, timeoutMs);
    return list;
}

std::string NothingFound(const DeviceWindowList& list, const std::string& what) {
    if (!list.deviceExists)
        return what + ": " + NoDevice();
    return what + " on the device " + DeviceNamed() +
           (list.servers == 0 ? ", which has no windows" : "");
}

std::string NoWindowTitled(const std::string& title) {
    return "no window titled " + gwes::QuoteText(title);
}

void ReportProblems(const char* verb, const DeviceWindowList& list) {
    for (const std::string& problem : list.problems)
        std::fprintf(stderr, "handheld %s: %s\n", verb, problem.c_str());
}

std::optional<DeviceWindow> FindWindowByTitle(const std::vector<DeviceWindow>& windows,
                                              const std::string& title) {
    std::optional<DeviceWindow> found;
    for (const DeviceWindow& window : windows)
        if (!window.handle.empty() && window.title == title && (!found || found->pid != window.pid))
            found = window;
    return found;
}

int RequestOnWindow(const char* verb, const std::string& title,
                    const std::vector<std::string>& arguments, std::string& body) {
    DeviceWindowList list = DeviceWindows(kAnswerLimitMs);
    std::optional<DeviceWindow> window = FindWindowByTitle(list.windows, title);
    if (!window)
        return NotFound(verb, title, list);
    std::vector<std::string> request = {verb, window->handle};
    request.insert(request.end(), arguments.begin(), arguments.end());
    std::optional<Reply> reply = CallWindowProcess(window->pid, request, kAnswerLimitMs);
    if (!reply) {
        std::fprintf(stderr,
                     "handheld %s: process %d, which has the window, does not answer within %d s\n",
                     verb, static_cast<int>(window->pid), kAnswerLimitMs / 1000);
        return kExitFailure;
    }
    int code = Answered(verb, *reply);
    if (code == kExitOk)
        body = reply->body;
    return code;
}

int RequestOnWindow(const char* verb, const std::string& title,
                    const std::vector<std::string>& arguments, bool printBody) {
    std::string body;
    int code = RequestOnWindow(verb, title, arguments, body);
    if (code == kExitOk && printBody && !body.empty()) {
        std::fputs(body.c_str(), stdout);
        if (body.back() != '\n')
            std::fputc('\n', stdout);
    }
    return code;
}

} // namespace handheld::tool
