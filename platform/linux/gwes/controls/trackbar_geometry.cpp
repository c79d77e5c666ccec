#include "gwes/controls/trackbar_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace handheld::gwes {

namespace {

using Wide = std::int64_t;

// The number of steps from the minimum to the maximum; 0 for an empty range.
Wide Range(int minimum, int maximum) {
    return maximum > minimum ? Wide(maximum) - minimum : 0;
}

} // namespace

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
    Wide range = Range(minimum, maximum);
    if (range == 0)
        return g.channelLeft;
    Wide span = g.channelRight - g.channelLeft;
    Wide steps = std::clamp<Wide>(Wide(position) - minimum, 0, range);
    return g.channelLeft + static_cast<int>(steps * span / range);
}

RECT ThumbRect(const TrackbarGeometry& g, int minimum, int maximum, int position) {
    int x = ThumbCentreX(g, minimum, maximum, position);
    return {x - g.thumbHalfWidth, g.centreY - g.thumbHalfHeight, x + g.thumbHalfWidth + 1,
            g.centreY + g.thumbHalfHeight + 1};
}

int PositionAtX(const TrackbarGeometry& g, int minimum, int maximum, int x) {
    Wide range = Range(minimum, maximum);
    if (range == 0)
        return minimum;
    Wide span = g.channelRight - g.channelLeft;
    Wide offset = std::clamp<Wide>(Wide(x) - g.channelLeft, 0, span);
    Wide guess = minimum + (offset * range + span / 2) / span;
    // The position whose thumb centre is nearest, so that a thumb dragged to
    // where a position is drawn lands on that position.
    auto distance = [&](Wide p) {
        return std::abs(Wide(ThumbCentreX(g, minimum, maximum, static_cast<int>(p))) - x);
    };
    Wide best = std::clamp<Wide>(guess, minimum, maximum);
    for (Wide p = std::max<Wide>(minimum, guess - 1); p <= std::min<Wide>(maximum, guess + 1); ++p)
        if (distance(p) < distance(best))
            best = p;
    return static_cast<int>(best);
}

std::vector<int> TickPositions(int minimum, int maximum, bool everyPosition, int points) {
    Wide range = Range(minimum, maximum);
    if (range == 0)
        return {minimum};
    if (!everyPosition)
        return {minimum, maximum};
    std::vector<int> ticks;
    if (range < points) {
        for (Wide p = minimum; p <= maximum; ++p)
            ticks.push_back(static_cast<int>(p));
        return ticks;
    }
    if (points < 2)
        return {minimum, maximum};
    for (Wide point = 0; point < points; ++point)
        ticks.push_back(static_cast<int>(minimum + point * range / (points - 1)));
    return ticks;
}

std::vector<int> TickPositionsWithin(const TrackbarGeometry& g, int minimum, int maximum,
                                     bool everyPosition, int fromX, int toX) {
    Wide span = Wide(g.channelRight) - g.channelLeft;
    Wide range = Range(minimum, maximum);
    std::vector<int> ticks;
    auto keep = [&](Wide p) {
        int x = ThumbCentreX(g, minimum, maximum, static_cast<int>(p));
        if (x >= fromX && x < toX)
            ticks.push_back(static_cast<int>(p));
    };
    if (range == 0 || !everyPosition || span < 1) {
        for (int p : TickPositions(minimum, maximum, everyPosition, static_cast<int>(span + 1)))
            keep(p);
        return ticks;
    }
    // The stretch as offsets from the channel's left end, within the channel.
    Wide from = std::clamp<Wide>(Wide(fromX) - g.channelLeft, 0, span + 1);
    Wide to = std::clamp<Wide>(Wide(toX) - g.channelLeft, 0, span + 1);
    if (from >= to)
        return ticks;
    if (range <= span) {
        // Every position, the i-th steps from the minimum at offset
        // i * span / range: those from `from` on begin at from * range / span.
        for (Wide i = from * range / span; i <= std::min(range, to * range / span + 1); ++i)
            keep(minimum + i);
    } else {
        // A tick a point, the i-th at offset i or the one before it.
        for (Wide i = from; i <= std::min(span, to); ++i)
            keep(minimum + i * range / span);
    }
    return ticks;
}

} // namespace handheld::gwes
