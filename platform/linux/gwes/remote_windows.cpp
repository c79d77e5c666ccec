// Other processes' windows, reached through their window servers.
#include "gwes/remote_windows.h"

#include "base/text.h"
#include "gwes/remote/window_server.h"
#include "gwes/window_requests.h"
#include "gwes/window_table.h"

#include <mutex>
#include <unistd.h>

namespace handheld::gwes {

namespace {

// Waits for CallWindowProcess's default of ten seconds at most, so a stopped process holds the
// caller up for that long before it counts as not answering.
std::optional<remote::Reply> Ask(HWND window, remote::Request request) {
    return remote::CallWindowProcess(ProcessOfWindow(window), request);
}

// No reply and a reply with a failed status both come back as nothing, so the caller can tell them
// from a plain FALSE. In a successful reply any body other than "1" reads as FALSE.
std::optional<BOOL> AskFlag(HWND window, remote::Request request) {
    std::optional<remote::Reply> reply = Ask(window, request);
    if (!reply || reply->status != 0)
        return std::nullopt;
    return reply->body == "1" ? TRUE : FALSE;
}

} // namespace

void EnsureWindowServer() {
    static std::once_flag started;
    std::call_once(started, [] {
        remote::SetRequestHandler(AnswerWindowRequest);
        remote::StartWindowServer();
    });
}

std::optional<HWND> FindRemoteWindow(const std::wstring& className, const std::wstring& title) {
    // The "=" keeps a literal name apart from the wildcard: an empty class name is sent as "*" and
    // matches any, while a class really named "*" is sent as "=*".
    remote::Request request = {"find", className.empty() ? "*" : "=" + WideToUtf8(className),
                               title.empty() ? "*" : "=" + WideToUtf8(title)};
    for (pid_t pid : remote::WindowProcesses()) {
        // WindowProcesses lists this process too when it serves, and only the others are wanted
        // here.
        if (pid == getpid())
            continue;
        std::optional<remote::Reply> reply = remote::CallWindowProcess(pid, request);
        // The first process to succeed wins, in increasing pid order. One that fails or stays
        // silent is passed over, after a wait of its own.
        if (reply && reply->status == 0)
            return ParseWindowHandle(reply->body);
    }
    return std::nullopt;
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
    std::optional<remote::Reply> reply =
        Ask(window, {"send", FormatWindowHandle(window), std::to_string(message),
                     std::to_string(static_cast<long long>(wParam)),
                     std::to_string(static_cast<long long>(lParam))});
    if (!reply || reply->status != 0)
        return std::nullopt;
    return static_cast<LRESULT>(std::stoll(reply->body));
}

} // namespace handheld::gwes
