#include "gwes/other_processes.h"

namespace handheld::gwes {

namespace {

// Filled in before main, by the installing services' initialisers, and only
// read from then on; zero until then, before any initialiser runs, so the
// order in which the initialisers run does not matter.
OtherProcesses way;
void (*firstWindowStarts[3])();

} // namespace

void ReachOtherProcessesThrough(const OtherProcesses& installed) {
    way = installed;
}

std::optional<HWND> FindOtherProcessWindow(const std::wstring& className,
                                           const std::wstring& title) {
    return way.find ? way.find(className, title) : std::nullopt;
}

std::optional<BOOL> ShowOtherProcessWindow(HWND window, int command) {
    return way.show ? way.show(window, command) : std::nullopt;
}

std::optional<BOOL> SetOtherProcessForeground(HWND window) {
    return way.setForeground ? way.setForeground(window) : std::nullopt;
}

std::optional<BOOL> IsOtherProcessWindowVisible(HWND window) {
    return way.isVisible ? way.isVisible(window) : std::nullopt;
}

std::optional<LRESULT> SendOtherProcessMessage(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    return way.send ? way.send(window, message, wParam, lParam) : std::nullopt;
}

bool IsRefusedAcrossProcesses(UINT message) {
    return way.refuses && way.refuses(message);
}

void TellWindowsChanged() {
    if (way.windowsChanged)
        way.windowsChanged();
}

void StartWithFirstWindow(FirstWindowStage stage, void (*start)()) {
    firstWindowStarts[static_cast<int>(stage)] = start;
}

void RunFirstWindowStarts() {
    for (void (*start)() : firstWindowStarts)
        if (start)
            start();
}

} // namespace handheld::gwes
