// The soft-key bar at the bottom of the screen: two keys, the first item of
// its menu on the left and the last on the right. A press of a key sends the
// item's command to the window that owns the bar, as WM_COMMAND.
#pragma once

#include "shell/menu_template.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace handheld::shell {

struct SoftKey {
    UINT id = 0;
    std::wstring text;
};

struct SoftKeys {
    std::optional<SoftKey> left;
    std::optional<SoftKey> right;
};

// The keys a bar made from `items` shows: the first item on the left and,
// when there are two or more, the last on the right; a submenu gives none.
SoftKeys SoftKeysOfMenu(const std::vector<MenuItem>& items);

// The menu bar of a top-level window, if it has one.
HWND MenuBarOf(HWND owner);
SoftKeys SoftKeysOf(HWND menuBar);
// The screen point at the middle of the left or right key.
POINT SoftKeyCentre(HWND menuBar, bool right);
// One line a key (soft_key_line.h), left first; empty for no bar.
std::string SoftKeyLines(HWND menuBar);

// The user presses a soft key of `owner`'s bar, a hardware key: it runs the
// key's command, whatever the stylus holds, once the owner's thread has
// handled it. False, with the reason, when the owner is hidden (its bar with
// it), has no such key, or its thread did not take the key.
bool PressSoftKey(HWND owner, bool right, std::string* why = nullptr);

} // namespace handheld::shell
