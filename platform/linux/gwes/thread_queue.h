// Each thread's message queue: the messages posted to its windows, the
// messages other threads send to them (each sender waits for its reply), and
// the thread's keyboard state and focus, as gwes keeps them per thread.
#pragma once

#include <windows.h>

#include <functional>
#include <future>

namespace handheld::gwes {

// Runs `call` on `thread` and returns its result: directly when `thread` is
// the caller's, else through that thread's queue, the caller meanwhile
// answering what is sent to it (so two threads sending to each other do not
// deadlock). If the thread has no queue loop running (it ended, or never
// pumps), the wait ends after `timeoutMs` with 0.
LRESULT RunOnThread(DWORD thread, const std::function<LRESULT()>& call, DWORD timeoutMs = INFINITE);

// Posts to the queue of `thread`.
void PostToThread(DWORD thread, const MSG& message);

// Posts a marker behind what is already queued for `thread`; the future is
// ready once the thread has taken every message before it and handled it,
// i.e. its queue loop came back for more.
std::future<void> PostSyncMarker(DWORD thread);
// Posts a message and a marker right behind it, with nothing between them.
std::future<void> PostWithSyncMarker(DWORD thread, const MSG& message);

// Fulfils the markers at the front of the calling thread's queue: it leaves
// a message loop (a modal dialog ended), and everything queued before them
// has been handled.
void ReleaseSyncMarkers();

// The calling thread's next posted message (answering sent ones meanwhile);
// false for WM_QUIT. Updates the thread's key state as keys are taken.
bool TakeMessage(MSG& message);

// Makes the calling thread's next TakeMessage, once its queue is empty,
// answer WM_QUIT.
void PostQuitToCurrentThread(int exitCode);

// Whether a key is down, as far as the calling thread has taken its key
// messages.
bool IsKeyDown(int virtualKey);

// The window with the keyboard focus and the one that has captured the
// stylus. The program has one window thread, so these are kept per process:
// the input path reads them from whatever thread delivers the input.
HWND ThreadFocus();
void SetThreadFocus(HWND window);
HWND ThreadCapture();
void SetThreadCapture(HWND window);

} // namespace handheld::gwes
