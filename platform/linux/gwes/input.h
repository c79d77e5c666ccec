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
// stroke. Delivered and answered as DeliverStroke is.
using StrokePlan = std::function<bool(std::vector<POINT>& points, std::string& why)>;
bool DeliverPlannedStroke(HWND window, std::size_t count, StrokePlan plan,
                          std::string* why = nullptr);
// A tap: down and up at one point.
bool DeliverTap(POINT screen, std::string* why = nullptr);
// To the focused window of `topLevel`'s thread, or `topLevel` itself.
bool DeliverKey(HWND topLevel, int virtualKey, bool down, std::string* why = nullptr);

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

// The centre of a window in screen coordinates.
POINT CentreOf(HWND window);

} // namespace handheld::gwes
