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
// measurement on this device (gwes/display_driver.h); until then, and on a
// machine without fonts, those of the device's 8-point "MS Shell Dlg" at
// 96 dpi.
struct BaseUnits {
    int x;
    int y;
};
BaseUnits DialogBaseUnits();
void SetDialogBaseUnits(BaseUnits units);

// A rectangle in dialog units (left, top, width, height) in pixels, with
// the dialog font's base units.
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
