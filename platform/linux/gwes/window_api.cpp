// Creating and destroying windows, their text, visibility, place, focus and
// the foreground window; and finding a window on the device.
//
// One top-level window of the process is the active one: the one shown or
// brought to the front last, until it is hidden or destroyed. It hears
// WM_ACTIVATE when it becomes active and when it stops being so, and the
// keyboard focus lies in it or nowhere: a window that is hidden takes the
// focus with it.
#include "gwes/capture.h"
#include "gwes/input.h"
#include "gwes/other_processes.h"
#include "gwes/spy.h"
#include "gwes/thread_queue.h"
#include "gwes/window_class.h"
#include "formats/window_line.h"
#include "gwes/window_table.h"

#include "base/text.h"

#include <algorithm>
#include <atomic>
#include <chrono>

using namespace handheld::gwes;

namespace {

std::uint64_t Now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

bool OnOwnerThread(const WindowFacts& state) {
    return state.thread == GetCurrentThreadId();
}

HWND TopLevelOf(HWND window) {
    for (;;) {
        std::optional<WindowFacts> state = FindWindowFacts(window);
        if (!state || !(state->style & WS_CHILD))
            return state ? window : NULL;
        window = state->parent;
    }
}

std::atomic<HWND> activeWindow{NULL};

// The window becomes the active one: the one that was hears it is no
// longer, then the window hears it is. Nothing happens for the window that
// is active already.
void Activate(HWND window) {
    HWND old = activeWindow.exchange(window);
    if (old == window)
        return;
    if (old && WindowExists(old))
        SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

// Hidden or destroyed, the window is active no longer; the focus it held
// goes with it. On its own thread.
void Deactivate(HWND window) {
    HWND expected = window;
    if (activeWindow.compare_exchange_strong(expected, NULL))
        SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    if (ThreadFocus() && TopLevelOf(ThreadFocus()) == window)
        SetFocus(NULL);
}

} // namespace

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE,
                            LPVOID parameter) {
    std::wstring canonical;
    WNDPROC proc = className ? FindWindowClass(className, &canonical) : nullptr;
    if (!proc) {
        SetLastError(ERROR_FILE_NOT_FOUND); // no such window class
        return NULL;
    }
    if ((style & WS_CHILD) && !(IsLocalWindow(parent) && WindowExists(parent))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    WindowState state;
    state.className = canonical;
    state.proc = proc;
    state.thread = GetCurrentThreadId();
    if (style & WS_CHILD)
        state.parent = parent;
    else
        state.owner = parent;
    state.id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(menu)) : 0;
    state.style = style;
    state.exStyle = exStyle;
    state.text = windowName ? windowName : L"";
    state.rect = {x, y, x + width, y + height};
    if (!(style & WS_CHILD)) {
        // A signal to end closes the window from now on. Then the display:
        // the dialog font's base units, and the requests it answers named
        // before the window server takes any.
        RunFirstWindowStarts();
        LookForSpiesOnce();
        if (style & WS_VISIBLE)
            state.activated = Now();
    }
    // Others may post and send to the window's thread from now on.
    ListThreadQueue();
    HWND window = AddWindow(state);
    if (!(style & WS_CHILD))
        TellWindowsChanged();
    if (!(style & WS_CHILD) && (style & WS_VISIBLE))
        DeliverWaitingClose(window);
    if (SendMessageW(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(parameter)) == -1) {
        DestroyWindow(window);
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    return window;
}

BOOL WINAPI DestroyWindow(HWND window) {
    std::optional<WindowFacts> state =
        IsLocalWindow(window) ? FindWindowFacts(window) : std::nullopt;
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!OnOwnerThread(*state)) {
        SetLastError(ERROR_ACCESS_DENIED); // only the thread that made a window may destroy it
        return FALSE;
    }
    // Owned windows go first, as on the device; then the window hears
    // WM_DESTROY before its children, and all of them still exist while they
    // do.
    for (HWND owned : OwnedWindows(window))
        DestroyWindow(owned);
    // A window that goes takes no more stylus input: one of them that has
    // the capture loses it while they all still work. A top-level window is
    // deactivated, and the focus taken from it, before it hears WM_DESTROY.
    ReleaseCaptureWithin(window);
    if (!(state->style & WS_CHILD))
        Deactivate(window);
    std::vector<HWND> order{window};
    for (size_t i = 0; i < order.size(); ++i)
        for (HWND child : ChildrenOf(order[i]))
            order.push_back(child);
    for (HWND each : order)
        SendMessageW(each, WM_DESTROY, 0, 0);
    for (HWND removed : RemoveWindow(window)) {
        if (ThreadFocus() == removed)
            SetThreadFocus(NULL);
        ReleaseCaptureWithin(removed); // taken by a WM_DESTROY: nobody is told
        KillWindowTimers(removed);
    }
    if (!(state->style & WS_CHILD))
        TellWindowsChanged();
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
    return WindowExists(window) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    // Any thread may switch a window on or off (the power watcher enables
    // the sliders from its own); the state is read whenever the window takes
    // input or is painted.
    std::optional<DWORD> old =
        ChangeStyle(window, enable ? WS_DISABLED : 0, enable ? 0 : WS_DISABLED);
    if (!old) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!enable)
        ReleaseCaptureWithin(window);
    return (*old & WS_DISABLED) ? TRUE : FALSE; // whether it was disabled before
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    return state && !(state->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WINAPI GetDlgItem(HWND dialog, int controlId) {
    if (!dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    if (HWND child = FirstWindowWhere(
            dialog, [controlId](const WindowState& state) { return state.id == controlId; }))
        return child;
    SetLastError(IsWindow(dialog) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
    return NULL;
}

int WINAPI GetDlgCtrlID(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return state->id;
}

HWND WINAPI GetParent(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    return state && (state->style & WS_CHILD) ? state->parent : NULL;
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0)
        return 0;
    int length = 0;
    if (!ReadWindow(window, [&](const WindowState& state) {
            length = static_cast<int>(std::min<size_t>(state.text.size(), maxCount - 1));
            std::copy(state.text.begin(), state.text.begin() + length, text);
        }))
        return 0;
    text[length] = 0;
    return length;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    if (!IsLocalWindow(window)) {
        std::optional<BOOL> wasVisible = ShowOtherProcessWindow(window, command);
        if (!wasVisible)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return wasVisible.value_or(FALSE);
    }
    std::optional<WindowFacts> state = FindWindowFacts(window);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!OnOwnerThread(*state))
        return static_cast<BOOL>(
            RunOnThread(state->thread, [=] { return ShowWindow(window, command); }));
    bool show = command != SW_HIDE;
    bool wasVisible = (state->style & WS_VISIBLE) != 0;
    UpdateWindow(window, [&](WindowState& s) {
        s.style = show ? (s.style | WS_VISIBLE) : (s.style & ~WS_VISIBLE);
        // Showing a top-level window activates it.
        if (show && !(s.style & WS_CHILD))
            s.activated = Now();
    });
    if (show != wasVisible)
        SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!show)
        ReleaseCaptureWithin(window);
    // What a window owns (its soft-key bar) is hidden and shown with it, so
    // a hidden program leaves no keys on the screen.
    if (show != wasVisible)
        for (HWND owned : OwnedWindows(window)) {
            ChangeStyle(owned, show ? 0 : WS_VISIBLE, show ? WS_VISIBLE : 0);
            if (!show)
                ReleaseCaptureWithin(owned);
        }
    if (!(state->style & WS_CHILD)) {
        if (show)
            Activate(window);
        else if (wasVisible)
            Deactivate(window);
    }
    if (show && !(state->style & WS_CHILD))
        DeliverWaitingClose(window);
    if (show != wasVisible && !(state->style & WS_CHILD))
        TellWindowsChanged();
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND window) {
    if (window && !IsLocalWindow(window))
        return IsOtherProcessWindowVisible(window).value_or(FALSE);
    for (;;) {
        std::optional<WindowFacts> state = FindWindowFacts(window);
        if (!state || !(state->style & WS_VISIBLE))
            return FALSE;
        if (!(state->style & WS_CHILD))
            return TRUE;
        window = state->parent;
    }
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    if (window && !IsLocalWindow(window)) {
        std::optional<BOOL> done = SetOtherProcessForeground(window);
        return done.value_or(FALSE);
    }
    HWND top = TopLevelOf(window);
    if (!top) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    UpdateWindow(top, [](WindowState& s) { s.activated = Now(); });
    if (IsWindowVisible(top))
        Activate(top);
    DeliverWaitingClose(top);
    return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
    HWND front = NULL;
    std::uint64_t latest = 0;
    FirstWindowWhere(NULL, [&](const WindowState& state) {
        // Windows that never came to the front (a soft-key bar) do not now.
        if (!(state.style & WS_CHILD) && (state.style & WS_VISIBLE) && state.activated > latest) {
            latest = state.activated;
            front = state.handle;
        }
        return false; // every window is looked at
    });
    return front;
}

namespace {

HWND FindTopLevelWindow(LPCWSTR className, LPCWSTR windowName) {
    if (HWND local = FirstWindowWhere(NULL, [&](const WindowState& state) {
            return !(state.style & WS_CHILD) &&
                   (!className || SameText(state.className, className)) &&
                   (!windowName || state.text == windowName);
        }))
        return local;
    std::optional<HWND> remote =
        FindOtherProcessWindow(className ? className : L"", windowName ? windowName : L"");
    return remote.value_or(static_cast<HWND>(NULL));
}

std::string QuotedOrNull(LPCWSTR text) {
    return text ? QuoteText(handheld::WideToUtf8(text)) : "NULL";
}

} // namespace

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    SpiedLine call =
        SpyCall("FindWindowW", windowName ? windowName : L"",
                {"class=" + QuotedOrNull(className), "title=" + QuotedOrNull(windowName)});
    HWND found = FindTopLevelWindow(className, windowName);
    SpyCallReturned(call, found ? "window" : "none");
    return found;
}

HWND WINAPI SetFocus(HWND window) {
    if (window) {
        std::optional<WindowFacts> state = FindWindowFacts(window);
        if (!state || !OnOwnerThread(*state) || (state->style & WS_DISABLED))
            return NULL;
        // "It also activates either the window that receives the focus or
        // the parent of the window that receives the focus."
        HWND top = TopLevelOf(window);
        if (top && activeWindow.load() != top)
            Activate(top);
    }
    HWND old = ThreadFocus();
    if (old == window)
        return old;
    SetThreadFocus(window);
    if (old)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window)
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND WINAPI GetFocus(void) {
    return ThreadFocus();
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    if (!state || !rect)
        return FALSE;
    *rect = {0, 0, state->rect.right - state->rect.left, state->rect.bottom - state->rect.top};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    if (!state || !rect)
        return FALSE;
    RECT r = state->rect;
    // Children are placed in their parent's client area; a window's client
    // area is the whole window here (the shell draws captions and bars).
    for (HWND parent = (state->style & WS_CHILD) ? state->parent : NULL; parent;) {
        std::optional<WindowFacts> p = FindWindowFacts(parent);
        if (!p)
            break;
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
        parent = (p->style & WS_CHILD) ? p->parent : NULL;
    }
    *rect = r;
    return TRUE;
}
