// gwes's windows: every window of the process, its class, parent, id, style
// and text. Any thread may read or change a window's state (EnableWindow is
// called from the power watcher's thread), so the table is guarded by one
// lock and callers get copies or act through its functions.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace handheld::gwes {

struct WindowState {
    HWND handle = NULL;
    std::wstring className; // as given at creation
    HWND parent = NULL;
    int id = 0; // a child's control id
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring text;
    int x = 0, y = 0, width = 0, height = 0;
};

// Adds a window; handles are never reused within a process, so a stale
// handle of a destroyed window names nothing.
HWND AddWindow(WindowState state);
// Removes a window and its children; the removed handles, children first.
std::vector<HWND> RemoveWindow(HWND window);

std::optional<WindowState> FindWindowState(HWND window);
// Applies a change to the style under the table's lock; the old style, or
// nothing when the window does not exist.
std::optional<DWORD> ChangeStyle(HWND window, DWORD clear, DWORD set);
std::vector<HWND> ChildrenOf(HWND parent); // in creation order

} // namespace handheld::gwes
