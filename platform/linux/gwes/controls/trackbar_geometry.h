// Where a horizontal trackbar's thumb stands for a position, and which
// position a point of its channel stands for. The input path and the painter
// both use these, so a drag lands where the thumb is drawn.
//
// Any range of ints is taken, up to INT_MIN..INT_MAX: the arithmetic is done
// in 64 bits, and nothing costs more than the channel is long.
#pragma once

#include <windows.h>

#include <vector>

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

// The positions that carry a tick on a channel of `points` pixels or cells:
// every position with automatic ticks, else the two ends. A range with more
// positions than the channel has points gives one position for each point
// of it instead of every position, which would draw the same marks.
std::vector<int> TickPositions(int minimum, int maximum, bool everyPosition, int points);

// Those of the ticks on the channel of `geometry` (one point a pixel) whose
// thumb centres x fall within fromX <= x < toX, in order, found without
// going through the others: a channel far longer than the stretch drawn of
// it costs only that stretch.
std::vector<int> TickPositionsWithin(const TrackbarGeometry& geometry, int minimum, int maximum,
                                     bool everyPosition, int fromX, int toX);

} // namespace handheld::gwes
