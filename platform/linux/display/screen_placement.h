// Where the screen stands in a desktop window of any size. Text drawn for
// 240 x 320 pixels stays whole only when every pixel becomes the same block
// of window pixels, so the screen is shown at the largest whole multiple
// that fits, centred, with a border round it; a window smaller than the
// screen itself (which the window asks the desktop not to allow) shows it
// shrunk to fit, keeping its shape, to be blended rather than have rows
// and columns dropped.
#pragma once

#include <windows.h>

namespace handheld::display {

struct ScreenPlacement {
    RECT image = {0, 0, 0, 0}; // the screen's picture, in the window's pixels
    int scale = 0;             // its whole multiple; 0 when shrunk
};

ScreenPlacement PlaceScreen(int windowWidth, int windowHeight);

// The screen pixel under a window pixel; beyond the picture it lies off the
// screen (a negative or too large coordinate), on the side the point is.
POINT ScreenPointAt(const ScreenPlacement& placement, int x, int y);

} // namespace handheld::display
