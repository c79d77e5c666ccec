// Dialog units in pixels for any ints a template or a caller gives, and the
// base units gwes lays dialogs out with only when a font could have them.
#include "gwes/screen.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using handheld::gwes::BaseUnits;
using handheld::gwes::DialogBaseUnits;
using handheld::gwes::DialogUnitsToPixels;
using handheld::gwes::kMostBaseUnits;
using handheld::gwes::SetDialogBaseUnits;

// The base units of the test, put back as they were afterwards: other tests
// of the process lay dialogs out in the measured font's.
class DialogUnitsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SetDialogBaseUnits({6, 13})); }
    void TearDown() override { SetDialogBaseUnits(saved_); }

    BaseUnits saved_ = DialogBaseUnits();
};

TEST_F(DialogUnitsTest, EveryEdgeIsRoundedToThePixelAndBeyondAnIntIsTheNearestInt) {
    struct Case {
        const char* name;
        BaseUnits units;
        int x, y, width, height;
        RECT expected;
    } cases[] = {
        {"the panel's volume label", {6, 13}, 7, 14, 80, 8, {11, 23, 131, 36}},
        {"the largest ints",
         {6, 13},
         INT_MAX,
         INT_MAX,
         INT_MAX,
         INT_MAX,
         {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
        {"the smallest ints",
         {6, 13},
         INT_MIN,
         INT_MIN,
         INT_MIN,
         INT_MIN,
         {INT_MIN, INT_MIN, INT_MIN, INT_MIN}},
        // The far edge is one unit left of and above the origin.
        {"an origin at the largest ints, its size the smallest",
         {6, 13},
         INT_MAX,
         INT_MAX,
         INT_MIN,
         INT_MIN,
         {INT_MAX, INT_MAX, -1, -1}},
        {"an origin at the smallest ints, its size the largest",
         {6, 13},
         INT_MIN,
         INT_MIN,
         INT_MAX,
         INT_MAX,
         {INT_MIN, INT_MIN, -1, -1}},
        {"a template's farthest corner in the largest base units",
         kMostBaseUnits,
         32767,
         32767,
         32767,
         32767,
         {524272, 524272, 1048544, 1048544}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetDialogBaseUnits(c.units));
        RECT r = DialogUnitsToPixels(c.x, c.y, c.width, c.height);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST_F(DialogUnitsTest, BaseUnitsNoEightPointFontHasAreRefusedAndTheOldOnesStay) {
    for (BaseUnits units : std::initializer_list<BaseUnits>{{100000, 13},
                                                            {INT_MAX, INT_MAX},
                                                            {0, 13},
                                                            {6, 0},
                                                            {-6, 13},
                                                            {INT_MIN, INT_MIN},
                                                            {kMostBaseUnits.x + 1, 13},
                                                            {6, kMostBaseUnits.y + 1}}) {
        SCOPED_TRACE(std::to_string(units.x) + " x " + std::to_string(units.y));
        EXPECT_FALSE(SetDialogBaseUnits(units));
        EXPECT_EQ(DialogBaseUnits().x, 6);
        EXPECT_EQ(DialogBaseUnits().y, 13);
    }
    EXPECT_TRUE(SetDialogBaseUnits({1, 1}));
    EXPECT_TRUE(SetDialogBaseUnits(kMostBaseUnits));
    EXPECT_EQ(DialogBaseUnits().x, kMostBaseUnits.x);
    EXPECT_EQ(DialogBaseUnits().y, kMostBaseUnits.y);
}

} // namespace
