// Sending, posting, taking and dispatching messages, and the default window
// procedure.
#include "gwes/cross_process_messages.h"
#include "gwes/remote_windows.h"
#include "gwes/thread_queue.h"
#include "gwes/window_table.h"

#include <algorithm>

using namespace handheld::gwes;

namespace {

LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::optional<WindowState> state = FindWindowState(window);
    if (!state || !state->proc)
        return 0;
    return state->proc(window, message, wParam, lParam);
}

} // namespace

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !IsLocalWindow(window)) {
        if (HowMessageCrosses(message) == Crossing::Refused) {
            SetLastError(ERROR_INVALID_PARAMETER); // a pointer, which cannot cross
            return 0;
        }
        std::optional<LRESULT> result = SendRemoteMessage(window, message, wParam, lParam);
        if (!result)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return result.value_or(0);
    }
    std::optional<WindowState> state = FindWindowState(window);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return RunOnThread(state->thread,
                       [=] { return CallProcedure(window, message, wParam, lParam); });
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::optional<WindowState> state =
        window && IsLocalWindow(window) ? FindWindowState(window) : std::nullopt;
    MSG posted = {};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    if (!window) {
        PostToThread(GetCurrentThreadId(), posted);
        return TRUE;
    }
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PostToThread(state->thread, posted);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    PostQuitToCurrentThread(exitCode);
}

BOOL WINAPI GetMessageW(LPMSG message, HWND, UINT, UINT) {
    // The program only ever takes every message of its thread; filters are
    // not offered.
    return TakeMessage(*message) ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*) {
    // No control here reads characters, so keys are not turned into WM_CHAR.
    return FALSE;
}

LRESULT WINAPI DispatchMessageW(const MSG* message) {
    if (!message || !message->hwnd)
        return 0;
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(lParam);
        return UpdateWindow(window, [&](WindowState& s) { s.text = text ? text : L""; }) ? TRUE
                                                                                         : FALSE;
    }
    case WM_GETTEXT: {
        std::optional<WindowState> state = FindWindowState(window);
        wchar_t* buffer = reinterpret_cast<wchar_t*>(lParam);
        if (!state || !buffer || wParam == 0)
            return 0;
        size_t length = std::min<size_t>(state->text.size(), wParam - 1);
        std::copy(state->text.begin(), state->text.begin() + length, buffer);
        buffer[length] = 0;
        return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: {
        std::optional<WindowState> state = FindWindowState(window);
        return state ? static_cast<LRESULT>(state->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}
