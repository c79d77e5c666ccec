// Other processes' windows, reached through their window servers.
#include "remote/remote_windows.h"

#include "base/stderr_line.h"
#include "base/text.h"
#include "gwes/other_processes.h"
#include "remote/cross_process_messages.h"
#include "remote/window_client.h"
#include "remote/window_server.h"
#include "remote/window_requests.h"
#include "gwes/window_table.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <unistd.h>

namespace handheld::remote {

using gwes::FirstWindowStage;
using gwes::ProcessOfWindow;
using gwes::ReachOtherProcessesThrough;
using gwes::StartWithFirstWindow;

namespace {

std::optional<Reply> Ask(HWND window, Request request) {
    return CallWindowProcess(ProcessOfWindow(window), request);
}

std::optional<BOOL> AskFlag(HWND window, Request request) {
    std::optional<Reply> reply = Ask(window, request);
    if (!reply || reply->status != 0)
        return std::nullopt;
    return reply->body == "1" ? TRUE : FALSE;
}

// A look-up reads the device's windows, which Win32 answers without waiting
// on their processes. Here each process answers it on its server's own
// thread, at once; one that has not within a second is stopped or starved,
// and this look does not find its windows.
constexpr int kFindWithinMs = 1000;

std::atomic<bool> servesWindows{false};
// The last look-up found nothing and a process did not answer it.
std::atomic<bool> lastFindMissedSilentProcess{false};

// One that did not answer and still runs, said once per process: the user
// learns why a window that may be there was not found.
void NoteSilence(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return; // it ended since it was listed
    static std::mutex lock;
    static std::set<pid_t> said;
    std::lock_guard<std::mutex> held(lock);
    if (said.insert(pid).second)
        SayLine("process %d does not answer within %d s (it may be stopped), and may have the "
                "window looked for",
                static_cast<int>(pid), kFindWithinMs / 1000);
}

} // namespace

void EnsureWindowServer() {
    static std::once_flag started;
    std::call_once(started, [] {
        servesWindows = true;
        SetRequestHandler(AnswerWindowRequest, RequestMayBlock);
        StartWindowServer();
    });
}

std::optional<HWND> FindRemoteWindow(const std::wstring& className, const std::wstring& title) {
    Request request = {"find", className.empty() ? "*" : "=" + WideToUtf8(className),
                       title.empty() ? "*" : "=" + WideToUtf8(title)};
    bool someoneSilent = false;
    for (pid_t pid : WindowProcesses()) {
        if (pid == getpid())
            continue;
        std::optional<Reply> reply = CallWindowProcess(pid, request, kFindWithinMs);
        if (reply && reply->status == 0) {
            lastFindMissedSilentProcess = false;
            return ParseWindowHandle(reply->body);
        }
        if (!reply) {
            NoteSilence(pid);
            someoneSilent = true;
        }
    }
    lastFindMissedSilentProcess = someoneSilent;
    return std::nullopt;
}

bool EndedUnseenBesideASilentProcess() {
    return !servesWindows && lastFindMissedSilentProcess;
}

std::optional<BOOL> ShowRemoteWindow(HWND window, int command) {
    return AskFlag(window, {"show", FormatWindowHandle(window), std::to_string(command)});
}

std::optional<BOOL> SetRemoteForeground(HWND window) {
    return AskFlag(window, {"foreground", FormatWindowHandle(window)});
}

std::optional<BOOL> IsRemoteWindowVisible(HWND window) {
    return AskFlag(window, {"visible", FormatWindowHandle(window)});
}

std::optional<LRESULT> SendRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::string handle = FormatWindowHandle(window);
    switch (HowMessageCrosses(message)) {
    case Crossing::Refused:
        return std::nullopt;
    case Crossing::TextIn: {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(lParam);
        std::optional<Reply> reply =
            Ask(window, {"settext", handle, text ? WideToUtf8(text) : std::string()});
        if (!reply || reply->status != 0)
            return std::nullopt;
        return static_cast<LRESULT>(std::stoll(reply->body));
    }
    case Crossing::TextOut: {
        wchar_t* buffer = reinterpret_cast<wchar_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::optional<Reply> reply = Ask(window, {"gettext", handle, std::to_string(wParam)});
        if (!reply || reply->status != 0)
            return std::nullopt;
        std::wstring text = Utf8ToWide(reply->body).substr(0, wParam - 1);
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<LRESULT>(text.size());
    }
    case Crossing::AsNumbers:
        break;
    }
    std::optional<Reply> reply = Ask(window, {"send", handle, std::to_string(message),
                                              std::to_string(static_cast<long long>(wParam)),
                                              std::to_string(static_cast<long long>(lParam))});
    if (!reply || reply->status != 0)
        return std::nullopt;
    return static_cast<LRESULT>(std::stoll(reply->body));
}

namespace {

bool IsRefused(UINT message) {
    return HowMessageCrosses(message) == Crossing::Refused;
}

// gwes reaches other processes' windows through their window servers, and
// this process serves its own from its first top-level window on.
const bool kReachesOtherProcesses =
    (ReachOtherProcessesThrough({FindRemoteWindow, ShowRemoteWindow, SetRemoteForeground,
                                 IsRemoteWindowVisible, SendRemoteMessage, IsRefused,
                                 AnnounceWindowsChanged}),
     StartWithFirstWindow(FirstWindowStage::OtherProcesses, EnsureWindowServer), true);

} // namespace

} // namespace handheld::remote
