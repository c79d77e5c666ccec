// Windows of the device's other processes, as gwes reaches them: FindWindowW,
// ShowWindow, IsWindowVisible, SetForegroundWindow and SendMessageW on a
// window that is not this process's go the way installed here, and so does
// the news that this process's top-level windows have changed. The window
// server (remote/), a service above gwes, installs its way before the
// program starts; until one is installed no other process answers, and no
// one hears of a change.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace handheld::gwes {

struct OtherProcesses {
    // The first top-level window of another process with the class and
    // title (either empty: any).
    std::optional<HWND> (*find)(const std::wstring& className, const std::wstring& title);
    // Each nothing when the window's process does not answer (then the
    // window is gone).
    std::optional<BOOL> (*show)(HWND window, int command);
    std::optional<BOOL> (*setForeground)(HWND window);
    std::optional<BOOL> (*isVisible)(HWND window);
    std::optional<LRESULT> (*send)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Whether `message` cannot be sent to another process at all: its
    // parameters point into this one's memory.
    bool (*refuses)(UINT message);
    // This process's top-level windows changed: one was made or destroyed,
    // shown or hidden, or retitled.
    void (*windowsChanged)();
};

void ReachOtherProcessesThrough(const OtherProcesses& way);

// gwes's calls, along the way installed: with none, as if no other process
// answered.
std::optional<HWND> FindOtherProcessWindow(const std::wstring& className,
                                           const std::wstring& title);
std::optional<BOOL> ShowOtherProcessWindow(HWND window, int command);
std::optional<BOOL> SetOtherProcessForeground(HWND window);
std::optional<BOOL> IsOtherProcessWindowVisible(HWND window);
std::optional<LRESULT> SendOtherProcessMessage(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam);
bool IsRefusedAcrossProcesses(UINT message);
void TellWindowsChanged();

// What a service above gwes starts once this process makes a top-level
// window, in this order: a request to end the process closes its front
// window from then on; then the screen shows the window (and measures the
// dialog font's base units); then other processes may reach the window.
// Each service installs its start before the program starts; gwes runs the
// ones installed, on the thread making the window, whenever it makes a
// top-level one, and each start does its work only the first time.
enum class FirstWindowStage { EndRequests, Screen, OtherProcesses };

void StartWithFirstWindow(FirstWindowStage stage, void (*start)());

// Runs the installed starts, in their stages' order.
void RunFirstWindowStarts();

} // namespace handheld::gwes
