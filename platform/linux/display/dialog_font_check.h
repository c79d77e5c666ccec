// The dialog font's record (display/dialog_font_cache.h) checked ahead of the
// first window: trusting it takes a look at every file the font
// configuration is made of, a few dozen, and the program's start-up code has
// them made on gwes's own thread from the program's start (see
// startup/ending_signals.h), while the program opens its device and reads its
// settings, rather than in the way of its first window.
#pragma once

#include "display/display_driver.h"

#include <functional>
#include <optional>

namespace handheld::display {

// The check, to be run once on another thread: the first RememberedDialogFont
// then waits for its answer. One that is dropped unrun leaves the check to
// RememberedDialogFont. Nothing once the face has been asked for, or a check
// made ahead already.
std::function<void()> DialogFontCheckAhead();

// The face this user's record remembers, as ReadDialogFontCache finds it
// (nothing when there is no record to be had or it is stale): the first time,
// the answer of the check made ahead, if any; else checked now.
std::optional<DialogFontFace> RememberedDialogFont();

} // namespace handheld::display
