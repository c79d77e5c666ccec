#include "gwes/controls/trackbar_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace handheld::gwes {

TrackbarGeometry TrackbarLayout(int width, int height) {
    TrackbarGeometry g;
    g.thumbHalfWidth = 5;
    g.thumbHalfHeight = std::max(4, std::min(10, height / 2 - 5)); // room for ticks on both sides
    g.channelLeft = g.thumbHalfWidth + 3;
    g.channelRight = std::max(g.channelLeft + 1, width - g.thumbHalfWidth - 4);
    g.centreY = height / 2;
    return g;
}

int ThumbCentreX(const TrackbarGeometry& g, int minimum, int maximum, int position) {
    if (maximum <= minimum)
        return g.channelLeft;
    long span = g.channelRight - g.channelLeft;
    return g.channelLeft +
           static_cast<int>((static_cast<long>(position - minimum) * span) / (maximum - minimum));
}

RECT ThumbRect(const TrackbarGeometry& g, int minimum, int maximum, int position) {
    int x = ThumbCentreX(g, minimum, maximum, position);
    return {x - g.thumbHalfWidth, g.centreY - g.thumbHalfHeight, x + g.thumbHalfWidth + 1,
            g.centreY + g.thumbHalfHeight + 1};
}

int PositionAtX(const TrackbarGeometry& g, int minimum, int maximum, int x) {
    if (maximum <= minimum)
        return minimum;
    long span = g.channelRight - g.channelLeft;
    long offset = std::clamp<long>(x - g.channelLeft, 0, span);
    int guess = minimum + static_cast<int>((offset * (maximum - minimum) + span / 2) / span);
    // The position whose thumb centre is nearest, so that a thumb dragged to
    // where a position is drawn lands on that position.
    int best = std::clamp(guess, minimum, maximum);
    for (int p = std::max(minimum, guess - 1); p <= std::min(maximum, guess + 1); ++p)
        if (std::abs(ThumbCentreX(g, minimum, maximum, p) - x) <
            std::abs(ThumbCentreX(g, minimum, maximum, best) - x))
            best = p;
    return best;
}

} // namespace handheld::gwes
