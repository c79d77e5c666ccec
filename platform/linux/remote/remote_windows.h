// Windows of the device's other processes: what FindWindowW, ShowWindow,
// SetForegroundWindow, IsWindowVisible and SendMessageW do when the window is
// not this process's, the way gwes reaches them (gwes/other_processes.h).
// Each process with top-level windows serves requests
// about them (see remote/).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace handheld::remote {

// Starts this process's window server, once; gwes runs it when the process
// creates its first top-level window, after the display has named its
// requests.
void EnsureWindowServer();

// A process that does not answer within a second is passed over, and said
// once on stderr.
std::optional<HWND> FindRemoteWindow(const std::wstring& className, const std::wstring& title);

// This process has made no top-level window, and its last look for another
// process's window found none while a process did not answer: a start that
// ends now gave its user nothing, perhaps because of that process.
bool EndedUnseenBesideASilentProcess();
// Nothing when the window's process does not answer (then the window is gone).
std::optional<BOOL> ShowRemoteWindow(HWND window, int command);
std::optional<BOOL> SetRemoteForeground(HWND window);
std::optional<BOOL> IsRemoteWindowVisible(HWND window);
// Only numbers cross processes: the text messages travel as their text, and
// the other messages whose parameters are pointers are refused (nothing, as
// for a window that does not answer) without reaching the window.
std::optional<LRESULT> SendRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace handheld::remote
