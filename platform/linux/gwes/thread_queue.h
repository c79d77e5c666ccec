// Each thread's message queue: the messages posted to its windows, the
// messages other threads send to them (each sender waits for its reply), and
// the thread's keyboard state and focus, as gwes keeps them per thread.
//
// gwes's table of queues names the threads that others may post and send
// to: a thread is in it from its first window, or from the first message it
// takes or posts to itself, until it ends, and its queue goes with it. A
// thread that only sends (the window server's pool, a test) waits for its
// replies on a queue of its own that is in no table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace handheld::gwes {

// Runs `call` on `thread` and returns its result: directly when `thread` is
// the caller's, else through that thread's queue, the caller meanwhile
// answering what is sent to it (so two threads sending to each other do not
// deadlock). If the thread has no queue loop running (it never pumps), the
// wait ends after `timeoutMs` with 0; if it has no queue at all (it ended),
// or ends before it answers, the result is 0 at once.
LRESULT RunOnThread(DWORD thread, const std::function<LRESULT()>& call, DWORD timeoutMs = INFINITE);

// Puts the calling thread in the table of queues, as its first window does.
void ListThreadQueue();

// Posts to the queue of `thread`; false (nothing posted) when the thread has
// no queue, having ended or never taken a message nor made a window.
bool PostToThread(DWORD thread, const MSG& message);

// Input whose window is found only when its thread takes it, as the
// stylus's points are: by then the thread has handled the input before it
// (the press that captured the stylus, say).
class PendingInput {
  public:
    virtual ~PendingInput() = default;
    // Called on the thread that takes `message` (its screen point in `pt`):
    // sets its window and parameters, or says it reaches none, and then it
    // is dropped.
    virtual bool Resolve(MSG& message) = 0;
};
// Posts a message for `thread` and a marker right behind it, with nothing
// between them; the future is ready once the thread has taken every message
// before the marker and handled it, i.e. its queue loop came back for more,
// or once the thread has ended. Not valid() when the thread has no queue.
std::future<void> PostWithSyncMarker(DWORD thread, const MSG& message);
// Posts `messages`, each resolved by `input`, and a marker right behind them
// (as PostWithSyncMarker), with nothing between them and in one go, so that
// the thread wakes once for them all.
std::future<void> PostPendingInputWithSyncMarker(DWORD thread, const std::vector<MSG>& messages,
                                                 const std::shared_ptr<PendingInput>& input);

// Fulfils the markers at the front of the calling thread's queue: it leaves
// a message loop (a modal dialog ended), and everything queued before them
// has been handled.
void ReleaseSyncMarkers();

// The calling thread's next posted message (answering sent ones meanwhile);
// false for WM_QUIT. Updates the thread's key state as keys are taken. With
// nothing posted, a timer of the thread that is due comes as WM_TIMER.
bool DequeueMessage(MSG& message);

// The calling thread's timers (SetTimer): `window`'s timer `id` is due every
// `elapseMs`, from now on, as WM_TIMER; setting it again starts it anew.
// A due timer is taken once however long it waited, and only when no
// posted message is waiting. The id, or 0 when `window` is no window of the
// calling thread. A null window gets a new id of its own.
UINT_PTR SetThreadTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
bool KillThreadTimer(HWND window, UINT_PTR id);
// Every timer of `window` (a window being destroyed), on its own thread.
void KillWindowTimers(HWND window);
// The procedure a WM_TIMER that the calling thread took from its timers
// names in its lParam, or null: a posted WM_TIMER of anyone's making names
// no code to run.
TIMERPROC TimerProcedure(const MSG& timer);

// Makes the calling thread's next DequeueMessage, once its queue is empty,
// answer WM_QUIT.
void PostQuitToCurrentThread(int exitCode);

// Whether a key is down, as far as the calling thread has taken its key
// messages.
bool IsKeyDown(int virtualKey);

// How many queues gwes's table holds: one for each living thread in it.
std::size_t MessageQueueCount();

// The window with the keyboard focus. The program has one window thread,
// so it is kept per process: the input path reads it from whatever thread
// delivers the input.
HWND ThreadFocus();
void SetThreadFocus(HWND window);

} // namespace handheld::gwes
