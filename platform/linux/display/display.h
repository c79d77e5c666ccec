// The handheld's display driver: the screen a person looks at and uses,
// loaded by gwes when a window first needs one (display/display_driver.h says
// what gwes asks of it and how the front end is chosen). It finds and
// measures the dialog font, paints the screen, shows it through the chosen
// front end and answers the screen requests; screenshots work with any
// front end, none included.
//
// Each front end is a module of its own beside the driver, loaded only when
// it is tried, so that a terminal or headless process never loads the
// desktop window's libraries (see front_ends.h).
//
// Each process paints its own windows; on a device with several processes
// the screen is the one of the process whose window came to the front last,
// which is the one `handheld screenshot`, `tap` and `drag` address.
#pragma once

#include "display/dialog_font.h"
#include "display/display_driver.h"

extern "C" const handheld::display::DisplayDriver* HandheldDisplayDriver();

namespace handheld::display {

// The process's dialog font, opened once: the face gwes remembers, else the
// one fontconfig finds; null when this machine has none (then the screen
// shows no text and dialog units keep their defaults).
const DialogFont* TheDialogFont();

} // namespace handheld::display
