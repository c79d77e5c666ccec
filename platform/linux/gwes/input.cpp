#include "gwes/input.h"

#include "gwes/screen.h"
#include "gwes/thread_queue.h"
#include "gwes/window_table.h"

#include <chrono>

namespace handheld::gwes {

namespace {

// Longer than any handling the program does; a thread that takes longer is
// stuck or waiting for the user (a message box), and the input is queued.
const auto kHandledWithin = std::chrono::seconds(10);

bool Queue(HWND target, UINT message, WPARAM wParam, LPARAM lParam, std::string* why) {
    std::optional<WindowState> state = FindWindowState(target);
    if (!state) {
        if (why)
            *why = "the window is gone";
        return false;
    }
    MSG queued = {};
    queued.hwnd = target;
    queued.message = message;
    queued.wParam = wParam;
    queued.lParam = lParam;
    if (PostWithSyncMarker(state->thread, queued).wait_for(kHandledWithin) !=
        std::future_status::ready) {
        if (why)
            *why = "the program did not handle the input within 10 seconds";
        return false;
    }
    return true;
}

} // namespace

POINT CentreOf(HWND window) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool DeliverStylus(Stylus action, POINT screen, std::string* why) {
    HWND target = ThreadCapture();
    if (!target || !FindWindowState(target))
        target = WindowAtPoint(screen);
    if (!target) {
        if (why)
            *why = "no window is there";
        return false;
    }
    if (!IsWindowEnabled(target)) {
        if (why)
            *why = "the window there is disabled and takes no input";
        return false;
    }
    POINT client = ScreenToClientPoint(target, screen);
    LPARAM where = MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
    UINT message = action == Stylus::Down ? WM_LBUTTONDOWN
                   : action == Stylus::Up ? WM_LBUTTONUP
                                          : WM_MOUSEMOVE;
    return Queue(target, message, action == Stylus::Up ? 0 : MK_LBUTTON, where, why);
}

bool DeliverTap(POINT screen, std::string* why) {
    return DeliverStylus(Stylus::Down, screen, why) && DeliverStylus(Stylus::Up, screen, why);
}

bool DeliverKey(HWND topLevel, int virtualKey, bool down, std::string* why) {
    HWND target = ThreadFocus();
    HWND top = target;
    while (top && GetParent(top))
        top = GetParent(top);
    if (!target || top != topLevel)
        target = topLevel;
    return Queue(target, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey), 0, why);
}

bool DeliverClose(std::string* why) {
    HWND window = LastFrontWindow();
    if (!window) {
        if (why)
            *why = "no window is open";
        return false;
    }
    return DeliverKey(window, VK_ESCAPE, true, why) && DeliverKey(window, VK_ESCAPE, false, why);
}

} // namespace handheld::gwes
