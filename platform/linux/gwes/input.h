// Input as the stylus and the keys give it, from whatever thread delivers it
// (a display's event loop, a `handheld` request): each call queues the input
// for the thread that owns the window it reaches and returns once that
// thread has handled it and everything it caused.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace handheld::gwes {

enum class Stylus { Down, Move, Up };

// At a screen point: to the window that has captured the stylus, else to the
// window under the point. False (with the reason) when nothing takes it or
// the thread did not get to it in time.
bool DeliverStylus(Stylus action, POINT screen, std::string* why = nullptr);
// A stroke, as a finger makes it: down at the first point, a move to each
// later one, up at the last. Each point goes to the window that has captured
// the stylus, else to the one under it, as found when the window's thread
// takes the point, so once the points before it have been handled; all go
// to the thread of the window under the first. Returns once that thread has
// handled them all. False (with the reason) when a point reaches no window
// that takes it (the points after it are dropped), or in the cases above.
bool DeliverStroke(const std::vector<POINT>& points, std::string* why = nullptr);
// A stroke of `count` points (at least one) that `plan` places on the
// thread of `window` when that thread takes the stroke's first point, so
// from the window's state as it is then and in one trip to that thread:
// `plan` fills `points` with `count` of them, or says why there is no
// stroke. Delivered and answered as DeliverStroke is; with Lift::No the
// stylus stays down at the last point.
using StrokePlan = std::function<bool(std::vector<POINT>& points, std::string& why)>;
enum class Lift { Yes, No };
bool DeliverPlannedStroke(HWND window, std::size_t count, StrokePlan plan,
                          std::string* why = nullptr, Lift lift = Lift::Yes);
// A tap: down and up at one point.
bool DeliverTap(POINT screen, std::string* why = nullptr);
// To the focused window of `topLevel`'s thread, or `topLevel` itself.
bool DeliverKey(HWND topLevel, int virtualKey, bool down, std::string* why = nullptr);
// To `window` itself, whatever has the focus: a hardware key that a window
// of the system takes for itself (the soft keys, which the soft-key bar
// takes).
bool DeliverKeyTo(HWND window, int virtualKey, bool down, std::string* why = nullptr);

// The user closes the program's screen (the desktop window, Ctrl+C in the
// terminal) or the process is asked to end by a signal: the front window,
// or with nothing shown the one in front last, gets Escape, which a dialog
// takes as Cancel, the way the user would leave it from the keyboard; the
// program then ends as it ends on its own, saving what it saves. False when
// the process has no window to close.
bool DeliverClose(std::string* why = nullptr);
// The same close, queued without waiting for the program to handle it: for
// a caller that must not block, nor start a thread to wait, such as the
// watcher of the ending signals, which keeps the program's time meanwhile.
// False when the process has no window to close.
bool QueueClose();
// A close that found no window shown (the process's first window was still
// being made: a front end that failed at once, a signal meanwhile) is not
// lost: it waits, and the next top-level window shown takes it. gwes runs
// this once such a window, `shown`, is stamped as the front one last
// (created visible, shown, or brought to the front), which is what a close
// looks for.
void DeliverWaitingClose(HWND shown);

// The centre of a window in screen coordinates.
POINT CentreOf(HWND window);

// What input to a hidden window meets: "the window "TITLE" is hidden and
// takes no input", said alike by everything that gives a window input.
std::string HiddenWindowReason(HWND window);

// Where the stylus last came down or moved to on the screen, as the window
// that holds it reads it while the stylus stays there (a trackbar's thumb
// paging towards a stylus held on its channel), and whether it is down.
POINT StylusPosition();
bool StylusIsDown();
// The stylus held down is lifted where it is, to the window that takes it
// there, if any (one that has lost the capture may be hidden by now): false
// only when that window's thread did not handle it in time.
bool DeliverLift(std::string* why = nullptr);

} // namespace handheld::gwes
