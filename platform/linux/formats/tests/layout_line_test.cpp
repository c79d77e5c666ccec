// Where a control lies, in dialog units: the template's numbers come back
// from the pixels of a dialog that placed them by the rule, whether its far
// edges or its sizes were turned into pixels; pixels no unit gives stay
// pixels; the line reads back as it was written.
#include "formats/layout_line.h"
#include "formats/soft_key_line.h"

#include <gtest/gtest.h>

namespace {

using handheld::gwes::DialogUnitsToPixels;
using handheld::gwes::FormatLayoutLine;
using handheld::gwes::LayoutLine;
using handheld::gwes::LayoutOf;
using handheld::gwes::ParseLayoutLine;

// The band slider of the panel's template, at 7,23 and 142 x 19 units, in a
// font of 6 x 13 pixels a base unit.
constexpr int kX = 7, kY = 23, kCx = 142, kCy = 19, kBaseX = 6, kBaseY = 13;

TEST(LayoutLineTest, TheTemplatesUnitsComeBackFromEitherPlacing) {
    const std::int64_t left = DialogUnitsToPixels(kX, kBaseX, 4);
    const std::int64_t top = DialogUnitsToPixels(kY, kBaseY, 8);
    EXPECT_EQ(left, 11); // 10.5, rounded
    EXPECT_EQ(top, 37);  // 37.375
    // The far edges turned into pixels, as MapDialogRect turns a rectangle.
    LayoutLine edges =
        LayoutOf(1005, 0x50010009, left, top, DialogUnitsToPixels(kX + kCx, kBaseX, 4),
                 DialogUnitsToPixels(kY + kCy, kBaseY, 8), kBaseX, kBaseY);
    EXPECT_EQ(FormatLayoutLine(edges), "1005 style=0x50010009 x=7 y=23 cx=142 cy=19");
    // The sizes turned into pixels as sizes.
    LayoutLine sizes =
        LayoutOf(1005, 0x50010009, left, top, left + DialogUnitsToPixels(kCx, kBaseX, 4),
                 top + DialogUnitsToPixels(kCy, kBaseY, 8), kBaseX, kBaseY);
    EXPECT_EQ(sizes, edges);
    // Edges truncated rather than rounded: 10 pixels across is no number of
    // units at 1.5 pixels a unit (the others come out the same either way).
    LayoutLine truncated =
        LayoutOf(1005, 0x50010009, kX * kBaseX / 4, kY * kBaseY / 8, (kX + kCx) * kBaseX / 4,
                 (kY + kCy) * kBaseY / 8, kBaseX, kBaseY);
    EXPECT_EQ(FormatLayoutLine(truncated), "1005 style=0x50010009 x=10px y=23 cx=142 cy=19");
}

TEST(LayoutLineTest, TheLineReadsBackAndOtherShapesAreNoLines) {
    for (const char* text : {"1005 style=0x50010009 x=7 y=23 cx=142 cy=19",
                             "-1 style=0x58020000 x=10px y=-3 cx=0 cy=146px"}) {
        std::optional<LayoutLine> line = ParseLayoutLine(text);
        ASSERT_TRUE(line) << text;
        EXPECT_EQ(FormatLayoutLine(*line), text);
    }
    EXPECT_TRUE(ParseLayoutLine("-1 style=0x58020000 x=10px y=-3 cx=0 cy=146px")->x.pixels);
    for (const char* text :
         {"", "1005", "1005 style=0x5001 x=7 y=23 cx=142 cy=19",
          "1005 style=0x50010009 x=7 y=23 cx=142", "1005 style=0x50010009 y=7 x=23 cx=142 cy=19",
          "1005 style=0x50010009 x=7px5 y=23 cx=142 cy=19",
          "99999 style=0x50010009 x=7 y=23 cx=1 cy=1",
          "1005 style=0x5001000g x=7 y=23 cx=142 cy=19",
          "1005  style=0x50010009 x=7 y=23 cx=1 cy=1"})
        EXPECT_FALSE(ParseLayoutLine(text)) << text;
}

TEST(SoftKeyLineTest, TheLineReadsBackAndOtherShapesAreNoLines) {
    using handheld::shell::ParseSoftKeyLine;
    for (const char* text : {"left 40003 \"Hide\"", "right 40004 \"E\\\"x it\""}) {
        std::optional<handheld::shell::SoftKeyLine> key = ParseSoftKeyLine(text);
        ASSERT_TRUE(key) << text;
        EXPECT_EQ(handheld::shell::FormatSoftKeyLine(*key), text);
    }
    EXPECT_EQ(ParseSoftKeyLine("right 40004 \"Exit\"")->id, 40004u);
    for (const char* text : {"", "left", "middle 1 \"x\"", "left x \"x\"", "left 70000 \"x\"",
                             "left 1 x", "left 1 \"x"})
        EXPECT_FALSE(ParseSoftKeyLine(text)) << text;
}

} // namespace
