// The handheld's screen as gwes lays windows out on it: 240 x 320 pixels at
// 96 dpi, a title bar at the top, the soft-key bar at the bottom and the work area
// between; dialog units and pixels; and which window is under a point.
#pragma once

#include <windows.h>

namespace handheld::gwes {

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
constexpr int kScreenDpi = 96;
constexpr int kTitleBarHeight = 26;
constexpr int kMenuBarHeight = 26;

// Between the title bar and the soft-key bar.
RECT WorkArea();
RECT MenuBarArea();

// The dialog font's base units (average character width, character height)
// in pixels: those the display driver measured, or remembered from its last
// measurement on this device (display/display_driver.h); until then, and on a
// machine without fonts, those of the device's 8-point "MS Shell Dlg" at
// 96 dpi.
struct BaseUnits {
    int x;
    int y;
};
BaseUnits DialogBaseUnits();

// The base units an 8-point font at 96 dpi can have: at least a pixel each
// way, at most 64 across and 128 down. Its em is 11 pixels and Tahoma's or
// DejaVu Sans Condensed's units are 6 x 13, so the bounds are some ten times
// what a real face gives -- an unusual font is still taken as measured --
// while nothing beyond them is a measurement of such a font at all (a record
// damaged or written by hand). Within them, a template's 16-bit dialog units
// stay within about a million pixels.
constexpr BaseUnits kMostBaseUnits = {64, 128};
bool PlausibleBaseUnits(BaseUnits units);
// The units dialogs are laid out with from now on; implausible ones are
// refused (false) and the units stay as they were.
bool SetDialogBaseUnits(BaseUnits units);

// A rectangle in dialog units (left, top, width, height) in pixels, with
// the dialog font's base units. Any ints are taken: each edge is worked out
// in 64 bits and, beyond an int's range, is the nearest int.
RECT DialogUnitsToPixels(int x, int y, int width, int height);

// A count that goes up whenever anything on the screen may have changed: a
// window made, destroyed, moved, shown, enabled or retitled, a control's
// state, the focus. A display repaints when it moves.
unsigned long ScreenGeneration();
void NoteScreenChanged();

// Put at the top of a control's procedure: once the message is handled, the
// screen counts as changed, unless the message only asked for something.
class NoteChangeAfter {
  public:
    explicit NoteChangeAfter(UINT message) : message_(message) {}
    ~NoteChangeAfter();
    NoteChangeAfter(const NoteChangeAfter&) = delete;
    NoteChangeAfter& operator=(const NoteChangeAfter&) = delete;

  private:
    UINT message_;
};

// This process's visible top-level window that is in front, or null.
HWND FrontWindow();
// The front window or, with nothing shown, the top-level window that was in
// front last (a hidden program); null when the process has none.
HWND LastFrontWindow();
// The deepest visible window of this process at a screen point, looking in
// the front window only (a full-screen device shows one at a time).
// Statics let the stylus through to what is below, as on the device.
HWND WindowAtPoint(POINT screen);
// A screen point in the window's client coordinates.
POINT ScreenToClientPoint(HWND window, POINT screen);

} // namespace handheld::gwes
