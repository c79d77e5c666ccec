// The handheld's display: the screen a person looks at and uses. Each
// process with windows has one, started with its first top-level window; it
// measures the dialog font first, so that dialogs are laid out in its base
// units, and then shows the screen through one front end, chosen by
// HANDHELD_DISPLAY:
//   window    a desktop window (SDL2), the screen scaled twice;
//   terminal  the screen in character cells on the terminal (ncurses);
//   headless  nothing is shown.
// Unset, a window when a desktop display can be opened, else the terminal
// when the program runs on one in the foreground, else headless.
// Screenshots work with any.
//
// Each process paints its own windows; on a device with several processes
// the screen is the one of the process whose window came to the front last,
// which is the one `handheld screenshot`, `tap` and `drag` address.
#pragma once

#include "display/dialog_font.h"

#include <vector>

namespace handheld::display {

enum class FrontEnd { Window, Terminal, Headless };

// The front ends to try in turn, the last always Headless. `setting` is
// HANDHELD_DISPLAY (null when unset); `desktop`: a desktop display is named
// in the environment; `terminal`: the program's input and output are a
// terminal, and the program is its foreground job.
std::vector<FrontEnd> FrontEndsToTry(const char* setting, bool desktop, bool terminal);

// Starts this process's display, once; called when the process creates its
// first top-level window.
void EnsureDisplay();

// The process's dialog font, opened once; null when this machine has none
// (then the screen shows no text and dialog units keep their defaults).
const DialogFont* TheDialogFont();

} // namespace handheld::display
