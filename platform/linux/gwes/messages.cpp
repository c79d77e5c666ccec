// Sending, posting, taking and dispatching messages, timers, and the default
// window procedure.
#include "gwes/capture.h"
#include "gwes/other_processes.h"
#include "gwes/spy.h"
#include "gwes/thread_queue.h"
#include "gwes/window_table.h"

#include <algorithm>

using namespace handheld::gwes;

namespace {

WNDPROC ProcedureOf(HWND window) {
    WNDPROC proc = nullptr;
    ReadWindow(window, [&proc](const WindowState& state) { proc = state.proc; });
    return proc;
}

// The procedure is looked up at the moment of the call, so a window without one, or one that
// ReadWindow does not find, gives 0 and sets no error.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = ProcedureOf(window);
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// A sent message on its window's thread: its procedure runs, a spy told
// of it before and of its answer after.
LRESULT RunSent(HWND window, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc)
        return 0;
    if (!Spying())
        return proc(window, message, wParam, lParam);
    SpiedLine spied = SpySent(window, message, wParam, lParam);
    LRESULT result = proc(window, message, wParam, lParam);
    SpyReturned(spied, result);
    return result;
}

// A sent message as its window's thread runs it.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

} // namespace

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !IsLocalWindow(window)) {
        if (IsRefusedAcrossProcesses(message)) {
            SetLastError(ERROR_INVALID_PARAMETER); // a pointer, which cannot cross
            return 0;
        }
        std::optional<LRESULT> result = SendOtherProcessMessage(window, message, wParam, lParam);
        if (!result)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return result.value_or(0);
    }
    DWORD thread = 0;
    WNDPROC proc = nullptr;
    if (!ReadWindow(window, [&](const WindowState& state) {
            thread = state.thread;
            proc = state.proc;
        })) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (thread == GetCurrentThreadId())
        return RunSent(window, proc, message, wParam, lParam);
    // Small enough for the call to be passed without an allocation.
    const SentMessage sent = {window, message, wParam, lParam};
    return RunOnThread(thread, [&sent] {
        return RunSent(sent.window, ProcedureOf(sent.window), sent.message, sent.wParam,
                       sent.lParam);
    });
}

// Without a window the message goes to the calling thread's own queue. A window that is not local
// leaves `state` empty and fails with ERROR_INVALID_WINDOW_HANDLE: unlike sending, posting does
// not cross processes.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::optional<WindowFacts> state =
        window && IsLocalWindow(window) ? FindWindowFacts(window) : std::nullopt;
    MSG posted = {};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    if (!window)
        return PostToThread(GetCurrentThreadId(), posted) ? TRUE : FALSE;
    // A window whose thread has ended has nobody to take the message.
    if (!state || !PostToThread(state->thread, posted)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    PostQuitToCurrentThread(exitCode);
}

BOOL WINAPI GetMessageW(LPMSG message, HWND, UINT, UINT) {
    // The program only ever takes every message of its thread; filters are
    // not offered.
    if (!DequeueMessage(*message))
        return FALSE;
    if (Spying())
        SpyPosted(*message);
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG*) {
    // No control here reads characters, so keys are not turned into WM_CHAR.
    return FALSE;
}

LRESULT WINAPI DispatchMessageW(const MSG* message) {
    if (!message)
        return 0;
    // A timer set with a procedure runs it in place of the window's.
    if (TIMERPROC timerProc = TimerProcedure(*message)) {
        timerProc(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    if (!message->hwnd)
        return 0;
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    // A window's timers are its own thread's.
    if (window) {
        std::optional<WindowFacts> state =
            IsLocalWindow(window) ? FindWindowFacts(window) : std::nullopt;
        if (!state || state->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    return SetThreadTimer(window, id, elapse, timerProc);
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    if (KillThreadTimer(window, id))
        return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(lParam);
        bool topLevel = false;
        if (!UpdateWindow(window, [&](WindowState& s) {
                s.text = text ? text : L"";
                topLevel = !(s.style & WS_CHILD);
            }))
            return FALSE;
        if (topLevel)
            TellWindowsChanged(); // `handheld wait` looks for titles
        return TRUE;
    }
    case WM_GETTEXT: {
        wchar_t* buffer = reinterpret_cast<wchar_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        size_t length = 0;
        if (!ReadWindow(window, [&](const WindowState& state) {
                length = std::min<size_t>(state.text.size(), wParam - 1);
                std::copy(state.text.begin(), state.text.begin() + length, buffer);
            }))
            return 0;
        buffer[length] = 0;
        return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: {
        size_t length = 0;
        ReadWindow(window, [&length](const WindowState& state) { length = state.text.size(); });
        return static_cast<LRESULT>(length);
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_ACTIVATE:
        // "If the window is being activated and is not minimized, the
        // DefWindowProc function sets the keyboard focus to the window"; a
        // focus already within it (given by a dialog's procedure as it
        // opened) stays where it is.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) &&
            !(ThreadFocus() && IsWithin(ThreadFocus(), window)))
            SetFocus(window);
        return 0;
    case WM_CANCELMODE:
        // A window told to cancel its modes lets go of the stylus.
        ReleaseCaptureWithin(window);
        return 0;
    default:
        return 0;
    }
}
