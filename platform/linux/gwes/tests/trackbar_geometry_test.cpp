// The trackbar's geometry on its own: thumb centres, the position under a
// point and the tick marks, for ranges up to every int.
#include "gwes/controls/trackbar_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

using namespace handheld::gwes;

struct Range {
    const char* name;
    int minimum, maximum;
};

void PrintTo(const Range& range, std::ostream* out) {
    *out << range.name;
}

class TrackbarRanges : public ::testing::TestWithParam<Range> {
  protected:
    TrackbarGeometry g_ = TrackbarLayout(213, 31); // the panel's sliders at 6 x 13 base units
};

TEST_P(TrackbarRanges, TheEndsOfTheChannelAreTheEndsOfTheRange) {
    const Range& r = GetParam();
    EXPECT_EQ(ThumbCentreX(g_, r.minimum, r.maximum, r.minimum), g_.channelLeft);
    EXPECT_EQ(ThumbCentreX(g_, r.minimum, r.maximum, r.maximum), g_.channelRight);
    EXPECT_EQ(PositionAtX(g_, r.minimum, r.maximum, g_.channelLeft), r.minimum);
    EXPECT_EQ(PositionAtX(g_, r.minimum, r.maximum, g_.channelRight), r.maximum);
    // Beyond the channel, the nearest end.
    EXPECT_EQ(PositionAtX(g_, r.minimum, r.maximum, INT_MIN), r.minimum);
    EXPECT_EQ(PositionAtX(g_, r.minimum, r.maximum, INT_MAX), r.maximum);
    // Every point of the channel names a position whose thumb is drawn there
    // or, with fewer positions than points, the nearest one.
    int last = ThumbCentreX(g_, r.minimum, r.maximum, r.minimum);
    for (int x = g_.channelLeft; x <= g_.channelRight; ++x) {
        int position = PositionAtX(g_, r.minimum, r.maximum, x);
        ASSERT_GE(position, r.minimum);
        ASSERT_LE(position, r.maximum);
        int centre = ThumbCentreX(g_, r.minimum, r.maximum, position);
        ASSERT_GE(centre, last) << "x " << x;
        last = centre;
    }
}

TEST_P(TrackbarRanges, TicksAreAtMostOneAPointFromEndToEnd) {
    const Range& r = GetParam();
    int points = g_.channelRight - g_.channelLeft + 1;
    std::vector<int> ticks = TickPositions(r.minimum, r.maximum, true, points);
    std::int64_t positions = std::int64_t(r.maximum) - r.minimum + 1;
    EXPECT_EQ(static_cast<std::int64_t>(ticks.size()), std::min<std::int64_t>(positions, points));
    EXPECT_EQ(ticks.front(), r.minimum);
    EXPECT_EQ(ticks.back(), r.maximum);
    for (size_t i = 1; i < ticks.size(); ++i)
        ASSERT_GT(ticks[i], ticks[i - 1]);
    EXPECT_EQ(TickPositions(r.minimum, r.maximum, false, points),
              (std::vector<int>{r.minimum, r.maximum}));
}

TEST_P(TrackbarRanges, TheTicksOfAStretchAreThoseOfTheWholeChannelThatFallWithinIt) {
    const Range& r = GetParam();
    int points = g_.channelRight - g_.channelLeft + 1;
    for (bool every : {true, false}) {
        std::vector<int> all = TickPositions(r.minimum, r.maximum, every, points);
        EXPECT_EQ(TickPositionsWithin(g_, r.minimum, r.maximum, every, INT_MIN, INT_MAX), all);
        // Stretches of the channel, its ends, and none of it.
        struct Stretch {
            int from, to;
        } stretches[] = {{g_.channelLeft, g_.channelLeft + 1},
                         {g_.channelLeft + 17, g_.channelLeft + 60},
                         {g_.channelRight - 30, g_.channelRight + 1},
                         {g_.channelRight, INT_MAX},
                         {INT_MIN, g_.channelLeft},
                         {g_.channelRight + 1, INT_MAX},
                         {60, 60}};
        for (const Stretch& s : stretches) {
            SCOPED_TRACE(std::to_string(s.from) + ".." + std::to_string(s.to));
            std::vector<int> within;
            for (int p : all) {
                int x = ThumbCentreX(g_, r.minimum, r.maximum, p);
                if (x >= s.from && x < s.to)
                    within.push_back(p);
            }
            EXPECT_EQ(TickPositionsWithin(g_, r.minimum, r.maximum, every, s.from, s.to), within);
        }
    }
}

// A trackbar far wider than any screen: the ticks of the screen's stretch
// of it, without the hundreds of millions of the others.
TEST(TrackbarGeometryTest, TheTicksOfAStretchOfAHugeChannelAreOnePerPoint) {
    TrackbarGeometry g = TrackbarLayout(1 << 29, 31);
    int middle = (g.channelLeft + g.channelRight) / 2;
    std::vector<int> ticks = TickPositionsWithin(g, INT_MIN, INT_MAX, true, middle, middle + 240);
    ASSERT_GE(ticks.size(), 239u);
    ASSERT_LE(ticks.size(), 241u);
    for (size_t i = 1; i < ticks.size(); ++i)
        ASSERT_GT(ticks[i], ticks[i - 1]);
    EXPECT_GE(ThumbCentreX(g, INT_MIN, INT_MAX, ticks.front()), middle);
    EXPECT_LT(ThumbCentreX(g, INT_MIN, INT_MAX, ticks.back()), middle + 240);
    // Fewer positions than points: every one whose thumb falls there.
    std::vector<int> few = TickPositionsWithin(g, 0, 100, true, middle - 1, middle + 1);
    EXPECT_EQ(few, std::vector<int>{50});
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, TrackbarRanges,
    ::testing::Values(Range{"Band", 0, 100}, Range{"Volume", 0, 7}, Range{"Negative", -5, 5},
                      Range{"EveryInt", INT_MIN, INT_MAX}, Range{"TopTwo", INT_MAX - 1, INT_MAX},
                      Range{"BottomTwo", INT_MIN, INT_MIN + 1},
                      Range{"WiderThanTheChannel", -100000, 100000}),
    [](const ::testing::TestParamInfo<Range>& info) { return info.param.name; });

// The panel's sliders, 213 x 31 pixels: the thumb's centre runs from x 8 to
// x 204 on row 15, and a stylus at a centre names that position.
TEST(TrackbarGeometryTest, ThePanelsSliderHasItsThumbCentresOnKnownPixels) {
    TrackbarGeometry g = TrackbarLayout(213, 31);
    EXPECT_EQ(g.channelLeft, 8);
    EXPECT_EQ(g.channelRight, 204);
    EXPECT_EQ(g.centreY, 15);
    EXPECT_EQ(g.thumbHalfWidth, 5);
    EXPECT_EQ(g.thumbHalfHeight, 10);
    struct Case {
        int maximum, position, centre;
    } cases[] = {{100, 0, 8}, {100, 25, 57}, {100, 50, 106}, {100, 100, 204},
                 {7, 1, 36},  {7, 4, 120},   {7, 7, 204}};
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbCentreX(g, 0, c.maximum, c.position), c.centre) << c.position;
        EXPECT_EQ(PositionAtX(g, 0, c.maximum, c.centre), c.position) << c.centre;
    }
    RECT thumb = ThumbRect(g, 0, 100, 50);
    EXPECT_EQ(thumb.left, 101);
    EXPECT_EQ(thumb.top, 5);
    EXPECT_EQ(thumb.right, 112);
    EXPECT_EQ(thumb.bottom, 26);
}

TEST(TrackbarGeometryTest, AnEmptyRangeHasItsThumbAtTheLeftAndOneTick) {
    TrackbarGeometry g = TrackbarLayout(213, 31);
    EXPECT_EQ(ThumbCentreX(g, 5, 5, 5), g.channelLeft);
    EXPECT_EQ(ThumbCentreX(g, INT_MAX, INT_MIN, 0), g.channelLeft);
    EXPECT_EQ(PositionAtX(g, INT_MAX, INT_MIN, g.channelRight), INT_MAX);
    EXPECT_EQ(TickPositions(7, 7, true, 200), std::vector<int>{7});
}

} // namespace
