/*
 * Fits the screen's picture into a window and maps window pixels back to screen pixels.
 * ScreenPointAt reads only the image rectangle PlaceScreen computed, so it works alike for
 * enlarged and shrunk pictures.
 */
#include "display/screen_placement.h"

#include "gwes/screen.h"

#include <algorithm>
#include <cmath>

namespace handheld::display {

namespace {

using gwes::kScreenHeight;
using gwes::kScreenWidth;

// a / b, rounded down also for a negative a.
int FloorDiv(long long a, long long b) {
    // Plain division truncates toward zero, which would put a point just left of the picture in
    // column 0; -240 / 960 gives -1 here.
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

} // namespace

ScreenPlacement PlaceScreen(int windowWidth, int windowHeight) {
    windowWidth = std::max(windowWidth, 1);
    windowHeight = std::max(windowHeight, 1);
    ScreenPlacement placement;
    // Integer division drops the remainder: a 500 x 700 window gives 2 both ways, so a 480 x 640
    // picture at left 10, top 30.
    placement.scale = std::min(windowWidth / kScreenWidth, windowHeight / kScreenHeight);
    int width = kScreenWidth * placement.scale, height = kScreenHeight * placement.scale;
    if (placement.scale == 0) {
        double shrink = std::min(static_cast<double>(windowWidth) / kScreenWidth,
                                 static_cast<double>(windowHeight) / kScreenHeight);
        width = std::clamp(static_cast<int>(std::lround(kScreenWidth * shrink)), 1, windowWidth);
        height = std::clamp(static_cast<int>(std::lround(kScreenHeight * shrink)), 1, windowHeight);
    }
    int left = (windowWidth - width) / 2, top = (windowHeight - height) / 2;
    placement.image = {left, top, left + width, top + height};
    return placement;
}

POINT ScreenPointAt(const ScreenPlacement& placement, int x, int y) {
    const RECT& image = placement.image;
    // At least 1, so that an empty image rectangle does not lead to a division by zero.
    long long width = std::max<long long>(image.right - image.left, 1),
              height = std::max<long long>(image.bottom - image.top, 1);
    // By the window pixel's middle: shrunk, the picture's last pixel is the
    // screen's last too.
    return {
        FloorDiv(((static_cast<long long>(x) - image.left) * 2 + 1) * kScreenWidth, width * 2),
        FloorDiv(((static_cast<long long>(y) - image.top) * 2 + 1) * kScreenHeight, height * 2)};
}

} // namespace handheld::display
