// SetCapture, ReleaseCapture, GetCapture, and the capture lost by a window
// that can take no stylus input.
//
// The device's references say how the capture changes hands (SetCapture,
// ReleaseCapture, WM_CAPTURECHANGED: "A window receives this message even if
// the window calls ReleaseCapture itself") but not what becomes of the
// capture of a window that is hidden, disabled or destroyed. Such a window
// takes no stylus input ("When input is disabled, the window does not
// receive input such as mouse clicks", EnableWindow; "Only the foreground
// window can capture the mouse", SetCapture, and a hidden window is not in
// the foreground), so here it loses the capture as it would to another
// window, and is told so while it still exists: a drag whose dialog is hidden
// under the stylus ends there, rather than moving a control nobody sees.
#include "gwes/capture.h"

#include "gwes/window_table.h"

#include <atomic>

using namespace handheld::gwes;

namespace {

std::atomic<HWND> captured{NULL};

bool OnItsThread(HWND window) {
    std::optional<WindowFacts> facts = FindWindowFacts(window);
    return facts && facts->thread == GetCurrentThreadId();
}

// The capture goes from `from` to `to`, and `from` is told, unless another
// thread changed it meanwhile; false then.
bool Hand(HWND from, HWND to) {
    if (!captured.compare_exchange_strong(from, to))
        return false;
    if (from && from != to && WindowExists(from))
        SendMessageW(from, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(to));
    return true;
}

} // namespace

namespace handheld::gwes {

HWND CaptureWindow() {
    return captured.load();
}

void ReleaseCaptureWithin(HWND window) {
    HWND holder = captured.load();
    if (holder && IsWithin(holder, window))
        Hand(holder, NULL);
}

} // namespace handheld::gwes

HWND WINAPI SetCapture(HWND window) {
    // Only a window of the calling thread takes the capture.
    if (!IsLocalWindow(window) || !OnItsThread(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    for (;;) {
        HWND old = captured.load();
        if (Hand(old, window))
            return old;
    }
}

BOOL WINAPI ReleaseCapture(void) {
    // The capture of a window of the calling thread; another thread's capture
    // is not this thread's to release.
    HWND holder = captured.load();
    if (holder && OnItsThread(holder))
        Hand(holder, NULL);
    return TRUE;
}

HWND WINAPI GetCapture(void) {
    // "NULL just indicates that the current thread has not captured the
    // mouse or stylus."
    HWND holder = captured.load();
    return holder && OnItsThread(holder) ? holder : NULL;
}
