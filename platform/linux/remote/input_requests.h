// The window requests that give a window's controls the user's input, as
// the table in window_requests.cpp answers them: the stylus tapping a
// control, sliding a trackbar's thumb or lifted where it is held, and keys.
// The stylus goes down only where the user could reach the control.
#pragma once

#include "remote/request.h"

#include <windows.h>

namespace handheld::remote {

// {"click", WINDOW, ID} taps the control's centre; {"click", WINDOW, ID,
// WHERE} a trackbar's "thumb", "left-of-thumb" or "right-of-thumb".
Reply AnswerClick(HWND window, const Request& request);
// {"slide", WINDOW, ID, POSITION} drags a trackbar's thumb to POSITION
// (or "past-min", "past-max"), {..., "hold"} leaving the stylus down there.
Reply AnswerSlide(HWND window, const Request& request);
// {"release", WINDOW}: the stylus held down is lifted.
Reply AnswerRelease(HWND window, const Request& request);
// {"key", WINDOW, NAME}: a key pressed and released, "shift+" before it
// held down with Shift.
Reply AnswerKey(HWND window, const Request& request);

} // namespace handheld::remote
