// gwes's windows: every window of the process, its class, procedure, owner
// thread, parent, id, style, text and place. Any thread may read or change a
// window's state (EnableWindow is called from the power watcher's thread), so
// the table is guarded by one lock and callers get copies or act through its
// functions; a window's procedure only ever runs on its owner thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace handheld::gwes {

// State a window class keeps per window (a trackbar's range and position, a
// dialog's procedure and result).
class WindowExtra {
  public:
    virtual ~WindowExtra() = default;
};

struct WindowState {
    HWND handle = NULL;
    std::wstring className; // the class's own spelling
    WNDPROC proc = nullptr;
    DWORD thread = 0;   // the thread that created it and runs its procedure
    HWND parent = NULL; // a child's parent
    HWND owner = NULL;  // a top-level window's owner (a dialog's menu bar is owned by it)
    int id = 0;         // a child's control id
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring text;
    RECT rect = {0, 0, 0,
                 0}; // screen coordinates for top-level windows, parent's client for children
    std::uint64_t activated = 0; // when it last came to the front; 0: never shown
    std::shared_ptr<WindowExtra> extra;
};

// Window handles carry the creating process's id in their upper 32 bits, so
// that a handle names one window on the whole device; within a process they
// are never reused, so a stale handle of a destroyed window names nothing.
HWND AddWindow(WindowState state);
pid_t ProcessOfWindow(HWND window);
bool IsLocalWindow(HWND window);

// Removes a window, its children and the windows it owns; the removed
// handles, those below it first.
std::vector<HWND> RemoveWindow(HWND window);

std::optional<WindowState> FindWindowState(HWND window);
// Runs `change` on the window's state under the table's lock; false when the
// window does not exist. `change` must not call back into gwes.
bool UpdateWindow(HWND window, const std::function<void(WindowState&)>& change);
// Applies a change to the style; the old style, or nothing when the window
// does not exist.
std::optional<DWORD> ChangeStyle(HWND window, DWORD clear, DWORD set);

std::vector<HWND> ChildrenOf(HWND parent);  // in creation order
std::vector<HWND> OwnedWindows(HWND owner); // in creation order
std::vector<HWND> TopLevelWindows();        // in creation order

template <typename T> std::shared_ptr<T> ExtraOf(HWND window) {
    std::optional<WindowState> state = FindWindowState(window);
    return state ? std::dynamic_pointer_cast<T>(state->extra) : nullptr;
}

} // namespace handheld::gwes
