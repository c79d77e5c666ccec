// The soft-key bar at the bottom of the screen: two keys, the first item of
// its menu on the left and the last on the right. A press of a key sends the
// item's command to the window that owns the bar, as WM_COMMAND.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace handheld::shell {

struct SoftKey {
    UINT id = 0;
    std::wstring text;
};

struct SoftKeys {
    std::optional<SoftKey> left;
    std::optional<SoftKey> right;
};

// The menu bar of a top-level window, if it has one.
HWND MenuBarOf(HWND owner);
SoftKeys SoftKeysOf(HWND menuBar);
// The screen point at the middle of the left or right key.
POINT SoftKeyCentre(HWND menuBar, bool right);

} // namespace handheld::shell
