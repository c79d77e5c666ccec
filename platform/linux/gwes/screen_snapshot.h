// What is to be drawn, as gwes offers it to the display: the process's shown
// top-level windows from back to front, each with its controls and their
// states, read in one consistent moment -- each window on its own thread,
// where its controls change, between two of the messages that change them.
// This is all the display reads of gwes's windows: it copies what it needs
// and keeps nothing of gwes's own tables.
#pragma once

#include "gwes/controls/static_icon.h"
#include "gwes/screen.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace handheld::gwes {

struct ControlSnapshot {
    HWND handle = NULL;
    int id = 0;
    std::wstring className; // the class's own spelling
    DWORD style = 0;
    RECT rect = {0, 0, 0, 0}; // on the screen
    std::wstring text;
    bool focused = false;
    LRESULT buttonState = 0; // buttons: what BM_GETSTATE answers
    int minimum = 0;         // trackbars: the range and the thumb's position
    int maximum = 0;
    int position = 0;
    SystemIcon icon = SystemIcon::None; // an icon static's
};

struct WindowSnapshot {
    HWND handle = NULL;
    HWND owner = NULL; // a soft-key bar's dialog, say
    std::wstring className;
    std::wstring title;
    RECT rect = {0, 0, 0, 0}; // on the screen
    std::vector<ControlSnapshot>
        controls; // shown ones, in creation order, nested ones after their parent
};

struct ScreenSnapshot {
    std::vector<WindowSnapshot> windows; // shown, back to front
    std::wstring title;                  // the front window's, for the title bar
    BaseUnits units = {0, 0};
};

// The screen now; nothing when a window's thread does not come round to it
// within `timeoutMs` (it is busy, or no longer takes messages). Windows stack
// in the order they came to the front; one that never did (a soft-key bar)
// lies just above its owner, and is not there while its owner is hidden.
std::optional<ScreenSnapshot> SnapshotScreen(int timeoutMs);

// The front window, and when it came to the front; nothing when no window is
// shown.
struct FrontSnapshot {
    HWND window;
    std::uint64_t activated;
};
std::optional<FrontSnapshot> SnapshotFront();

} // namespace handheld::gwes
