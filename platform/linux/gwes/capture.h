// The stylus capture. At most one window of the process captures the
// stylus: every stylus message goes to it, wherever the stylus is, from its
// SetCapture until ReleaseCapture, until another window takes the capture,
// or until it can take no stylus input (it or a window it lies in is
// hidden, disabled or destroyed). Whenever the capture changes, the window
// that loses it is sent WM_CAPTURECHANGED, lParam the window that gains it;
// it is sent that also when it releases the capture itself.
#pragma once

#include <windows.h>

namespace handheld::gwes {

// The window that has captured the stylus, whatever its thread: the input
// path reads it from the thread that delivers the stylus.
HWND CaptureWindow();

// `window`, or a window within it, can no longer take the stylus: if it has
// the capture, the capture is released.
void ReleaseCaptureWithin(HWND window);

} // namespace handheld::gwes
