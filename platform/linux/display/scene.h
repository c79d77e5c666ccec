// What is on the screen, made from gwes's snapshot of it
// (gwes/screen_snapshot.h, the one thing the display reads of gwes's
// windows) and the shell's soft keys: the process's shown top-level windows
// from back to front, their controls and the controls' states, in the
// display's terms. The painter draws a scene into pixels and the terminal
// into character cells; neither looks at gwes itself.
#pragma once

#include "gwes/controls/static_icon.h"
#include "gwes/screen.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace handheld::display {

enum class ControlKind { Static, Icon, PushButton, CheckBox, Trackbar, Other };

struct SceneControl {
    HWND handle = NULL;
    int id = 0;
    ControlKind kind = ControlKind::Other;
    DWORD style = 0;
    RECT rect = {0, 0, 0, 0}; // on the screen
    std::wstring text;
    bool enabled = true;
    bool focused = false;
    bool pushed = false; // a button held down
    bool defaultButton = false;
    int check = BST_UNCHECKED; // check boxes
    int minimum = 0;           // trackbars
    int maximum = 0;
    int position = 0;
    gwes::SystemIcon icon = gwes::SystemIcon::None; // icons: which one
};

enum class WindowKind { Window, SoftKeyBar };

struct SceneWindow {
    HWND handle = NULL;
    WindowKind kind = WindowKind::Window;
    std::wstring title;
    RECT rect = {0, 0, 0, 0}; // on the screen
    // Smaller than the work area (a message box): drawn with a border over
    // what lies behind it.
    bool framed = false;
    std::vector<SceneControl> controls; // in creation order
    std::wstring leftKey;               // soft-key bars: the labels, empty when none
    std::wstring rightKey;
};

struct Scene {
    std::wstring title;               // the front window's, for the title bar
    std::vector<SceneWindow> windows; // back to front; empty: nothing is shown
    gwes::BaseUnits units = {0, 0};
};

// The scene of this process's screen now. Each window's state is read on its
// own thread, where its controls change, so the scene is one consistent
// moment; nothing when a window's thread does not come round to it within
// `timeoutMs` (it is busy, or no longer takes messages).
std::optional<Scene> GatherScene(int timeoutMs);

// Whether a top-level window at `rect` covers less than the work area.
bool IsFramed(const RECT& rect);

} // namespace handheld::display
