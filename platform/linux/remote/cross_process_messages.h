// Which window messages may cross from one process of the device to a window
// of another, and how. Only numbers cross processes: a parameter that points
// into the sender's memory means nothing in the receiver's, where reading or
// writing through it would be a stray access at an address the sender chose.
// So the text messages travel as the text itself, and every other message of
// the system's whose parameters are pointers is refused before it reaches a
// window.
//
// Messages from WM_USER up belong to the window's class; the classes of this
// device (the trackbar's TBM_*, the dialog's DM_*) take and give numbers
// only, so they cross as numbers.
#pragma once

#include <windows.h>

namespace handheld::remote {

enum class Crossing {
    AsNumbers,
    TextIn,  // WM_SETTEXT: lParam is the text, sent as its characters
    TextOut, // WM_GETTEXT: wParam characters at most come back into lParam
    Refused, // a pointer the receiver cannot use
};

Crossing HowMessageCrosses(UINT message);

// The message's name for a refusal ("WM_CREATE"); null for one not named.
const char* PointerMessageName(UINT message);

} // namespace handheld::remote
