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

// Whether `window` is `ancestor` or a child, grandchild... of it.
bool IsWithin(HWND window, HWND ancestor);

std::vector<HWND> ChildrenOf(HWND parent);  // in creation order
std::vector<HWND> OwnedWindows(HWND owner); // in creation order
std::vector<HWND> TopLevelWindows();        // in creation order

// A window's state without its text and class name: what every message and
// every input reads, taken without copying a string.
struct WindowFacts {
    HWND handle = NULL;
    WNDPROC proc = nullptr;
    DWORD thread = 0;
    HWND parent = NULL;
    HWND owner = NULL;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {0, 0, 0, 0};
    std::uint64_t activated = 0;
};
std::optional<WindowFacts> FindWindowFacts(HWND window);
bool WindowExists(HWND window);
// What the window's class keeps for it; null when the window does not exist
// or its class keeps nothing.
std::shared_ptr<WindowExtra> FindWindowExtra(HWND window);

namespace detail {
using StateReader = void (*)(const WindowState& state, void* context);
using StateMatcher = bool (*)(const WindowState& state, void* context);
bool ReadWindowState(HWND window, StateReader read, void* context);
HWND FirstWindowWhere(HWND parent, StateMatcher match, void* context);
} // namespace detail

// Runs `read(const WindowState&)` on the window's state under the table's
// lock, without a copy; false when the window does not exist. `read` must not
// call back into gwes.
template <typename Read> bool ReadWindow(HWND window, Read read) {
    return detail::ReadWindowState(
        window,
        [](const WindowState& state, void* context) { (*static_cast<Read*>(context))(state); },
        &read);
}

// The first window, in creation order, that `match(const WindowState&)`
// accepts under the table's lock: among the children of `parent`, or among
// every window of the process when `parent` is null. Null when none does.
// `match` must not call back into gwes.
template <typename Match> HWND FirstWindowWhere(HWND parent, Match match) {
    return detail::FirstWindowWhere(
        parent,
        [](const WindowState& state, void* context) {
            return static_cast<bool>((*static_cast<Match*>(context))(state));
        },
        &match);
}

template <typename T> std::shared_ptr<T> ExtraOf(HWND window) {
    return std::dynamic_pointer_cast<T>(FindWindowExtra(window));
}

} // namespace handheld::gwes
