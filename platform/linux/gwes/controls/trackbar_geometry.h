// Where a horizontal trackbar's thumb stands for a position, and which
// position a point of its channel stands for. The input path and the painter
// both use these, so a drag lands where the thumb is drawn.
#pragma once

#include <windows.h>

namespace handheld::gwes {

struct TrackbarGeometry {
    int channelLeft;  // thumb centre at the minimum
    int channelRight; // thumb centre at the maximum
    int centreY;
    int thumbHalfWidth;
    int thumbHalfHeight;
};

TrackbarGeometry TrackbarLayout(int width, int height);
int ThumbCentreX(const TrackbarGeometry& geometry, int minimum, int maximum, int position);
RECT ThumbRect(const TrackbarGeometry& geometry, int minimum, int maximum, int position);
// The position nearest to a thumb centre at x, within the range.
int PositionAtX(const TrackbarGeometry& geometry, int minimum, int maximum, int x);

} // namespace handheld::gwes
