// The display driver, as gwes loads it when a window first needs a screen,
// the way the device's gwes loads its display driver: a library of its own
// that gwes opens by name and then reaches only through the table below. The
// driver finds and measures the dialog font, draws the screen, shows it
// through a front end and answers the `handheld` command's screen requests;
// it calls gwes as any service above gwes does.
//
// Which front end shows the screen is gwes's choice, made from
// HANDHELD_DISPLAY before anything is loaded:
//   window    a desktop window, the screen scaled twice;
//   terminal  the screen in character cells on the terminal;
//   headless  nothing is shown.
// Unset, a window when a desktop display is named (and, as when named, a
// window that cannot be opened there after all closes the program), else the
// terminal when the program runs on one in the foreground, else headless,
// which is said once on stderr with how to drive the program instead. A front
// end named that the environment cannot offer, or a name that is none of
// these, is an error: the program's start-up code (startup/entry.cpp) says so
// and does not start the program. A headless process whose dialog font is
// remembered (display/dialog_font_cache.h) loads no driver at all until one of
// the display's requests arrives.
#pragma once

#include "remote/request.h"
#include "gwes/screen.h"

#include <string>
#include <vector>

namespace handheld::display {

enum class FrontEnd { Window, Terminal, Headless };

struct FrontEndChoice {
    // The front ends to try in turn, the last always Headless.
    std::vector<FrontEnd> tries;
    // HANDHELD_DISPLAY named the front end, or the environment names the
    // desktop display: when it cannot start after all, the program is not
    // left running unseen.
    bool chosen = false;
    // Why the named front end cannot be had; the program does not start.
    std::string error;
    // Said once on stderr when the program's screen would first be shown
    // (its first top-level window): left to the environment, nothing is
    // shown. A start that makes no window (a second start handing over to
    // the running copy) says nothing.
    std::string notice;
};

// `setting` is HANDHELD_DISPLAY (null when unset); `desktop`: a desktop
// display is named in the environment (or SDL_VIDEODRIVER picks one of
// SDL's own); `terminal`: the program's input and output are a terminal,
// and the program is its foreground job.
FrontEndChoice ChooseFrontEnd(const char* setting, bool desktop, bool terminal);

// How a program that shows nothing is driven, for the messages that say so.
constexpr const char kDriveHeadless[] =
    "drive it with the handheld command (handheld windows, handheld screenshot, handheld click)";

// This process's choice, made once from its environment.
const FrontEndChoice& TheFrontEndChoice();

// Whether the choice can be had; when not, says its error on stderr, once.
// The program's start-up code calls it before WinMain and stops on an
// error; in a process without that code (a test) the display's start calls
// it, and an error leaves the process headless.
bool CheckFrontEndChoice();

// A front end chosen to be seen that cannot show the program closes it
// (DisplayDriver::start); the driver notes so here, and the program's
// start-up code then ends with 1, as when the front end cannot be had at
// all: the program was not shown.
void NoteClosedUnseen();
bool ClosedUnseen();

// The dialog font as a driver found it: 8-point "MS Shell Dlg" at the
// screen's 96 dpi, which face of which file that is on this machine, and its
// base units. `files` and `variables` are what the finding depended on
// besides the font file (the font configuration's folders, the environment
// variables it reads): while none of them changes, the same font is found.
constexpr int kDialogFontPoints = 8;

struct DialogFontFace {
    std::string file;
    int index = 0; // the face within the file
    int points = 0;
    int dpi = 0;
    gwes::BaseUnits units = {0, 0};
    std::vector<std::string> files;
    std::vector<std::string> variables;
};

struct DisplayDriver {
    int version; // kDisplayDriverVersion
    // Finds the dialog font as the machine's font configuration picks it,
    // measures it and keeps it for drawing; false, after saying so once on
    // stderr, when the machine has none.
    bool (*findDialogFont)(DialogFontFace* found);
    // The face to draw text with, as an earlier find gave it: opened when
    // text is first drawn, and found anew if it no longer opens.
    void (*useDialogFont)(const DialogFontFace& face);
    // Shows the screen through the first of `frontEnds` that starts, on a
    // thread of the driver's own; a front end that cannot start is said on
    // stderr, with why. `chosen` (FrontEndChoice::chosen): it then closes
    // the front window, as closing the desktop window does, rather than
    // leave the program running unseen. Called once, if at all.
    void (*start)(const std::vector<FrontEnd>& frontEnds, bool chosen);
    // One of kDisplayVerbs' requests, on a window server's thread.
    remote::Reply (*answer)(const remote::Request& request);
};

constexpr int kDisplayDriverVersion = 1;

// The requests the display answers about this process's screen: whether
// and since when its window is in front ("screen"), the screen as a PNG
// ("screenshot"), the stylus on it ("tap", "drag").
constexpr const char* kDisplayVerbs[] = {"screen", "screenshot", "tap", "drag"};

// The driver library exports this function, which hands over its table.
using DisplayDriverEntry = const DisplayDriver* (*)();
constexpr const char kDisplayDriverEntryName[] = "HandheldDisplayDriver";

// Starts this process's display, once, when it creates its first top-level
// window (gwes runs it, see gwes/other_processes.h) and before the window
// server takes requests: the dialog base units
// from the remembered font or a driver's measurement, then the front end.
// A driver that cannot be loaded, or a measurement no 8-point font gives
// (gwes/screen.h), is said once on stderr; the process goes on with the
// default base units, headless without a driver, and remembers nothing.
void EnsureDisplay();

} // namespace handheld::display
