// The display's parts on their own: the dialog font's base units, the
// painter's control states and the terminal's message box, on small scenes
// made up here.
#include "display/cell_screen.h"
#include "display/display.h"
#include "display/painter.h"
#include "gwes/controls/trackbar_geometry.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace handheld::display;

TEST(DialogFontTest, BaseUnitsAverageTheLettersAsThePlatformRoundsThem) {
    struct Case {
        int lettersWidth;
        int expected;
    } cases[] = {
        {318, 6}, // 6.12 pixels a letter
        {337, 6}, // 6.48
        {338, 7}, // 6.5: halves go up
        {359, 7}, // 6.90
        {285, 5}, // 5.48
    };
    for (const Case& c : cases) {
        handheld::gwes::BaseUnits units = BaseUnitsFromLetters(c.lettersWidth, 13);
        EXPECT_EQ(units.x, c.expected) << c.lettersWidth;
        // The height is no average: the 13 passed in must come back unchanged whatever the width.
        EXPECT_EQ(units.y, 13);
    }
}

TEST(DialogFontTest, PointSizesBecomeWholePixelsAtTheScreensResolution) {
    EXPECT_EQ(PointsToPixels(8, 96), 11); // 10.67
    EXPECT_EQ(PointsToPixels(9, 96), 12);
    EXPECT_EQ(PointsToPixels(8, 120), 13); // 13.33
    EXPECT_EQ(PointsToPixels(6, 96), 8);
}

// Needs a font that fontconfig can find on the machine running the test; the ASSERT ends the test
// before a null font is used.
TEST(DialogFontTest, TheMachinesDialogFontIsFoundAndDrawsText) {
    const DialogFont* font = TheDialogFont();
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->File().empty());
    // The same 11 that PointsToPixels(8, 96) gives above.
    EXPECT_EQ(font->EmPixels(), 11);
    int inked = 0;
    // The baseline is put at Ascent(), so the cell's top row is y = 0 and its last is CellHeight()
    // - 1. One pixel of overhang is allowed on either side: x may be -1, or equal to TextWidth().
    font->Draw(L"Volume:", 0, font->Ascent(), [&](int x, int y, std::uint8_t) {
        // Within its cell, a glyph's overhang aside.
        EXPECT_TRUE(x >= -1 && x <= font->TextWidth(L"Volume:") && y >= 0 && y < font->CellHeight())
            << x << "," << y;
        ++inked;
    });
    EXPECT_GT(inked, 30);
}

// One full-screen window with one control.
Scene OneControl(const SceneControl& control) {
    // The units are fixed at 6 by 13 rather than measured, so the layout of these scenes does not
    // depend on the machine's font.
    Scene scene;
    scene.units = {6, 13};
    SceneWindow window;
    window.rect = handheld::gwes::WorkArea();
    // A control's rectangle is in screen pixels, not relative to its window: the tests look for
    // the paint at the coordinates they put in `rect`.
    window.controls.push_back(control);
    scene.windows.push_back(window);
    return scene;
}

Framebuffer PaintOne(const SceneControl& control) {
    return Paint(OneControl(control), TheDialogFont());
}

// Counts exact matches of one colour, so the blended edge pixels of smoothed text are left out.
// The right and bottom edges are excluded, as usual for a RECT: {11, 32, 22, 43} covers 11 * 11 =
// 121 pixels. Nothing is clipped here, so the rectangle must lie on the screen; an empty or
// inverted one counts 0.
int Count(const Framebuffer& pixels, const RECT& r, Colour colour) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            count += pixels.At(x, y) == colour;
    return count;
}

SceneControl CheckBox(int check, bool enabled) {
    SceneControl c;
    c.kind = ControlKind::CheckBox;
    c.rect = {10, 30, 112, 46};
    c.text = L"Enable equaliser";
    c.check = check;
    c.enabled = enabled;
    return c;
}

TEST(PainterTest, TheCheckMarkShowsTheCheckState) {
    // The area stops short of the label, which is drawn in the same kText and would otherwise be
    // counted as part of the mark.
    RECT inside = {11, 32, 22, 43}; // within the box's frame
    // This zero gives the later counts their meaning: with no mark there is no text colour in the
    // box, so what the checked box shows there is the mark.
    EXPECT_EQ(Count(PaintOne(CheckBox(BST_UNCHECKED, true)), inside, palette::kText), 0);
    EXPECT_GT(Count(PaintOne(CheckBox(BST_CHECKED, true)), inside, palette::kText), 15);
    // Disabled, the mark is greyed.
    Framebuffer disabled = PaintOne(CheckBox(BST_CHECKED, false));
    EXPECT_EQ(Count(disabled, inside, palette::kText), 0);
    EXPECT_GT(Count(disabled, inside, palette::kGreyText), 15);
}

TEST(PainterTest, TheFocusedControlIsMarked) {
    SceneControl trackbar;
    trackbar.kind = ControlKind::Trackbar;
    trackbar.style = TBS_BOTH | TBS_AUTOTICKS;
    trackbar.rect = {10, 63, 223, 94};
    trackbar.maximum = 7;
    // One row of pixels, 213 wide, at the very top of the control. Unfocused it holds no kFrame,
    // so ticks and thumb keep clear of it and what is counted after focusing is the focus mark
    // alone.
    RECT topEdge = {trackbar.rect.left, trackbar.rect.top, trackbar.rect.right,
                    trackbar.rect.top + 1};
    EXPECT_EQ(Count(PaintOne(trackbar), topEdge, palette::kFrame), 0);
    // The row is 223 - 10 = 213 pixels wide, so the expected count is (213 + 1) / 2 = 107. That
    // holds when the dots begin in the first column; begun in the second there would be 106.
    trackbar.focused = true;
    // Every other pixel along the edge.
    EXPECT_EQ(Count(PaintOne(trackbar), topEdge, palette::kFrame),
              (trackbar.rect.right - trackbar.rect.left + 1) / 2);
}

TEST(PainterTest, ATrackbarOfEveryIntIsDrawnWithItsThumbAtItsPosition) {
    SceneControl trackbar;
    trackbar.kind = ControlKind::Trackbar;
    trackbar.style = TBS_BOTH | TBS_AUTOTICKS;
    trackbar.rect = {10, 63, 223, 94};
    // The range spans 2^32 - 1, which does not fit in an int, so maximum - minimum must not be
    // computed as one. Nor can automatic ticks be drawn by stepping through the positions: there
    // are over four thousand million of them for a channel under 213 pixels long.
    trackbar.minimum = INT_MIN;
    trackbar.maximum = INT_MAX;
    trackbar.position = INT_MAX;
    Framebuffer pixels = PaintOne(trackbar);
    // 213 by 31 is the size of trackbar.rect. The geometry is relative to the control's own
    // corner, hence the rect.left and rect.top added to what is taken from it.
    handheld::gwes::TrackbarGeometry g = handheld::gwes::TrackbarLayout(213, 31);
    int right = trackbar.rect.left + g.channelRight;
    RECT thumbColumns = {right - 2, trackbar.rect.top, right + 3, trackbar.rect.bottom};
    EXPECT_GT(Count(pixels, thumbColumns, palette::kFrame), 10) << "the thumb at the right end";
    // Ticks all along the channel, above it.
    RECT tickRow = {trackbar.rect.left + g.channelLeft, trackbar.rect.top + 2,
                    trackbar.rect.left + g.channelRight + 1, trackbar.rect.top + 3};
    EXPECT_GT(Count(pixels, tickRow, palette::kFrame), (g.channelRight - g.channelLeft) / 2);

    // The terminal's layout has to cope with the same range; that it returns a screen at all is
    // what is checked.
    EXPECT_GT(LayCells(OneControl(trackbar)).Columns(), 0);
}

// A band slider as the panel has it, its thumb in the middle.
SceneControl BandSlider(bool enabled) {
    SceneControl trackbar;
    trackbar.kind = ControlKind::Trackbar;
    trackbar.style = TBS_BOTH | TBS_AUTOTICKS;
    trackbar.rect = {10, 63, 223, 94};
    // The test below passes the same range and position to ThumbRect as 0, 100 and 50, so a change
    // here must be made there too.
    trackbar.maximum = 100;
    trackbar.position = 50;
    trackbar.enabled = enabled;
    return trackbar;
}

// A row of pixels from x0 to x1 (inclusive) as runs of colours, "W2 S1 ...":
// W white (the dialog's background and the lit edge), S the shadow grey,
// F black, f the face, ? anything else.
std::string Runs(const Framebuffer& pixels, int y, int x0, int x1) {
    std::string runs;
    char last = 0;
    int count = 0;
    auto flush = [&] {
        if (count > 0)
            runs += (runs.empty() ? "" : " ") + std::string(1, last) + std::to_string(count);
    };
    for (int x = x0; x <= x1; ++x) {
        Colour c = pixels.At(x, y);
        char letter = c == palette::kWindow   ? 'W'
                      : c == palette::kShadow ? 'S'
                      : c == palette::kFrame  ? 'F'
                      : c == palette::kFace   ? 'f'
                                              : '?';
        if (letter != last)
            flush(), last = letter, count = 0;
        ++count;
    }
    flush();
    return runs;
}

// The panel's band and volume sliders (213 x 31 pixels at 10,63) drawn
// where the device draws them, read off the pixels: the channel's frame
// spans x 15..217 and y 76..79, the thumb (11 x 21, rows 68..88) is centred
// on x 116 for 50 of 0..100 and on x 46 for 1 of 0..7.
TEST(PainterTest, ASlidersChannelAndThumbStandOnKnownPixels) {
    struct Case {
        int maximum, position;
        const char* aboveAndBelow; // rows 75 and 80, beside the channel
        const char* edge;          // rows 76 and 79, the channel's frame
        const char* middle;        // rows 77 and 78
    } cases[] = {
        {100, 50, "W98 F1 W1 f7 S1 F1 W98", "W2 S96 F1 W1 f7 S1 F1 S96 W2",
         "W2 S1 W95 F1 W1 f7 S1 F1 W95 S1 W2"},
        {7, 1, "W28 F1 W1 f7 S1 F1 W168", "W2 S26 F1 W1 f7 S1 F1 S166 W2",
         "W2 S1 W25 F1 W1 f7 S1 F1 W165 S1 W2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " of 0.." + std::to_string(c.maximum));
        SceneControl trackbar = BandSlider(true);
        trackbar.maximum = c.maximum;
        trackbar.position = c.position;
        Framebuffer pixels = PaintOne(trackbar);
        for (int y : {75, 80})
            EXPECT_EQ(Runs(pixels, y, 13, 219), c.aboveAndBelow) << "row " << y;
        for (int y : {76, 79})
            EXPECT_EQ(Runs(pixels, y, 13, 219), c.edge) << "row " << y;
        for (int y : {77, 78})
            EXPECT_EQ(Runs(pixels, y, 13, 219), c.middle) << "row " << y;
        int left = c.maximum == 100 ? 111 : 41; // the thumb's outline, top to bottom
        EXPECT_EQ(Runs(pixels, 67, left, left + 10).find("F11"), std::string::npos)
            << "the thumb starts at row 68";
        EXPECT_EQ(Runs(pixels, 68, left, left + 10), "F11");
        EXPECT_EQ(Runs(pixels, 88, left, left + 10), "F11");
        EXPECT_NE(Runs(pixels, 89, left, left + 10), "F11");
    }
}

// As the device greys a disabled trackbar: its thumb hollow, no longer a
// raised face, its channel grey, nothing of it in the enabled ink.
TEST(PainterTest, ADisabledSliderIsToldFromAnEnabledOneAtAGlance) {
    SceneControl trackbar = BandSlider(true);
    handheld::gwes::TrackbarGeometry g = handheld::gwes::TrackbarLayout(213, 31);
    RECT thumb = handheld::gwes::ThumbRect(g, 0, 100, 50);
    thumb = {trackbar.rect.left + thumb.left, trackbar.rect.top + thumb.top,
             trackbar.rect.left + thumb.right, trackbar.rect.top + thumb.bottom};
    // One pixel in from the thumb's edge on all sides, which leaves its outline out of the counts.
    RECT inside = {thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.bottom - 1};
    int insidePixels = (inside.right - inside.left) * (inside.bottom - inside.top);
    // The channel beside the thumb, within its frame.
    int channelTop = trackbar.rect.top + g.centreY - 1, channelBottom = channelTop + 2;
    // The stretch left of the thumb, ending two pixels before it so that none of the thumb is
    // counted. Its two rows are centreY - 1 and centreY.
    RECT channel = {trackbar.rect.left + g.channelLeft, channelTop, thumb.left - 2, channelBottom};
    int channelPixels = (channel.right - channel.left) * (channel.bottom - channel.top);

    Framebuffer enabled = PaintOne(trackbar);
    // More than half rather than all, since the lit edges take some of the inside. The hollow
    // thumb below has no such edges, so there the count is exact.
    EXPECT_GT(Count(enabled, inside, palette::kFace), insidePixels / 2) << "a raised face";
    EXPECT_GT(Count(enabled, inside, palette::kHighlight), 0) << "lit on its upper edges";
    EXPECT_GT(Count(enabled, trackbar.rect, palette::kFrame), 100) << "outlined in black";
    EXPECT_EQ(Count(enabled, channel, palette::kWindow), channelPixels);

    Framebuffer disabled = PaintOne(BandSlider(false));
    EXPECT_EQ(Count(disabled, inside, palette::kWindow), insidePixels) << "hollow";
    EXPECT_EQ(
        Count(disabled, {thumb.left, inside.top, thumb.left + 1, inside.bottom}, palette::kShadow),
        inside.bottom - inside.top)
        << "outlined in grey";
    // Counted over the whole control, so the ticks must give up the black as well as the thumb.
    EXPECT_EQ(Count(disabled, trackbar.rect, palette::kFrame), 0) << "nothing in black";
    EXPECT_EQ(Count(disabled, channel, palette::kFace), channelPixels) << "a grey channel";
}

// Each kind of control, in every state that draws more of it.
std::vector<SceneControl> EveryKind(const RECT& rect) {
    std::vector<SceneControl> controls(5);
    // The order matters: a test below takes the push button as [1] and the trackbar as [3].
    ControlKind kinds[] = {ControlKind::Static, ControlKind::PushButton, ControlKind::CheckBox,
                           ControlKind::Trackbar, ControlKind::Other};
    for (size_t i = 0; i < controls.size(); ++i) {
        SceneControl& c = controls[i];
        c.kind = kinds[i];
        c.rect = rect;
        c.text = L"Enable equaliser";
        c.focused = true;
        c.defaultButton = true;
        c.check = BST_CHECKED;
        // The same style bits mean different things to different kinds of control, so the trackbar
        // gets its own and the rest get SS_CENTER.
        c.style = c.kind == ControlKind::Trackbar ? TBS_BOTH | TBS_AUTOTICKS : SS_CENTER;
        // The position is left at its default, which the tests below take to be the middle of this
        // range.
        c.minimum = INT_MIN;
        c.maximum = INT_MAX;
    }
    return controls;
}

const RECT kWholeScreen = {0, 0, handheld::gwes::kScreenWidth, handheld::gwes::kScreenHeight};

TEST(PainterTest, AControlOffTheScreenDrawsNothingHoweverFarOffItIs) {
    // The reference picture: the same window and bars with no control in the window.
    Scene nothing = OneControl(SceneControl());
    nothing.windows[0].controls.clear();
    const std::vector<std::uint8_t> empty = Paint(nothing, TheDialogFont()).Rgb();
    // The near misses touch the edge they lie beyond: a left of kScreenWidth is the first column
    // off the screen, and a right of 0 excludes column 0. The one above its window does reach the
    // screen, but only under the title bar, so clipping to the screen alone would not pass.
    const RECT offScreen[] = {
        {INT_MIN, INT_MIN, INT_MIN + 20, INT_MIN + 20},
        {INT_MAX - 20, INT_MAX - 20, INT_MAX, INT_MAX},
        {handheld::gwes::kScreenWidth, 40, INT_MAX, 80},              // right of it
        {-100000, 40, 0, 80},                                         // left of it
        {10, handheld::gwes::kScreenHeight, 100, INT_MAX},            // below it
        {INT_MIN, INT_MIN, INT_MAX, handheld::gwes::kTitleBarHeight}, // above its window
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN},                         // inside out
    };
    for (const RECT& rect : offScreen)
        for (const SceneControl& control : EveryKind(rect)) {
            SCOPED_TRACE(static_cast<int>(control.kind));
            SCOPED_TRACE(rect.left);
            EXPECT_TRUE(Paint(OneControl(control), TheDialogFont()).Rgb() == empty);
        }
}

TEST(PainterTest, AControlOverTheWholeScreenFillsOnlyItsWindowAndAnyOriginIsDrawnFromThere) {
    RECT work = handheld::gwes::WorkArea();
    int workPixels = (work.right - work.left) * (work.bottom - work.top);
    RECT titleBar = {0, 0, handheld::gwes::kScreenWidth, handheld::gwes::kTitleBarHeight};
    RECT softKeys = handheld::gwes::MenuBarArea();
    int barPixels = handheld::gwes::kScreenWidth *
                    (handheld::gwes::kTitleBarHeight + handheld::gwes::kMenuBarHeight);
    const RECT everywhere = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};

    // Each kind paints within the work area only, the bars untouched.
    for (const SceneControl& control : EveryKind(everywhere)) {
        SCOPED_TRACE(static_cast<int>(control.kind));
        Framebuffer pixels = PaintOne(control);
        // Neither bar can count more than its own area, so the sum reaches barPixels only if both
        // are whole. The scene has no title, so no text takes pixels from the bars.
        EXPECT_EQ(Count(pixels, titleBar, palette::kBar) + Count(pixels, softKeys, palette::kBar),
                  barPixels);
    }
    // A button's face is all that is seen of it: its edges are far off.
    SceneControl button = EveryKind(everywhere)[1];
    // An exact count, so neither label nor focus mark may show in the work area.
    EXPECT_EQ(Count(PaintOne(button), work, palette::kFace), workPixels);
    // Across the screen, a trackbar's channel and ticks run from side to side.
    SceneControl trackbar = EveryKind({INT_MIN, 63, INT_MAX, 94})[3];
    trackbar.focused = false;
    Framebuffer pixels = PaintOne(trackbar);
    // Only centreY is taken from this layout, and it comes from the height, 94 - 63 = 31. The
    // width of 2000 merely stands for a wide control.
    handheld::gwes::TrackbarGeometry g = handheld::gwes::TrackbarLayout(2000, 31);
    // The row just above the channel's inside, which is its upper edge. The middle of the control
    // is at about x = 0, and so is the thumb; starting at column 20 keeps clear of it.
    RECT channelEdge = {20, 63 + g.centreY - 2, handheld::gwes::kScreenWidth, 63 + g.centreY - 1};
    EXPECT_EQ(Count(pixels, channelEdge, palette::kShadow), channelEdge.right - channelEdge.left)
        << "clear of the thumb, in the middle";
    RECT tickRow = {0, 63 + 2, handheld::gwes::kScreenWidth, 63 + 3};
    EXPECT_GT(Count(pixels, tickRow, palette::kFrame), handheld::gwes::kScreenWidth / 2);

    // A button from far above and left of the screen: its face up to its
    // frame's right and bottom edges, which are on the screen.
    button.rect = {-100000, -100000, 50, 100};
    // A default or focused button draws more of itself at its edges, which would upset the exact
    // counts below.
    button.defaultButton = false;
    button.focused = false;
    pixels = PaintOne(button);
    // The plain face ends at column 47 and row 97. Column 49 and row 99 are the frame, counted
    // next; column 48 and row 98, between the two, are left out of these counts.
    EXPECT_EQ(Count(pixels, {0, work.top, 48, 98}, palette::kFace), 48 * (98 - work.top));
    EXPECT_EQ(Count(pixels, {49, work.top, 50, 100}, palette::kFrame), 100 - work.top);
    EXPECT_EQ(Count(pixels, {0, 99, 50, 100}, palette::kFrame), 50);
    EXPECT_EQ(Count(pixels, {50, work.top, 240, 100}, palette::kWindow), 190 * (100 - work.top));
    // The button hides 50 columns of the work area from its top down to row 99; the rest is window
    // colour, and none of that colour is in the bars.
    EXPECT_EQ(Count(pixels, kWholeScreen, palette::kWindow), workPixels - 50 * (100 - work.top));
}

TEST(PainterTest, DisabledTextIsGreyed) {
    SceneControl text;
    text.kind = ControlKind::Static;
    text.rect = {53, 256, 215, 269};
    text.text = L"Zelto EQ by Orvane";
    // Smoothed text blends its ink with the background, so no pixel is darker than the ink itself
    // and the darkest one tells the ink's colour, give or take 0x10. If nothing were drawn the
    // result would stay near 255 and the first check would fail.
    auto darkest = [&](const Framebuffer& pixels) {
        int least = 255;
        for (int y = text.rect.top; y < text.rect.bottom; ++y)
            for (int x = text.rect.left; x < text.rect.right; ++x)
                least = std::min<int>(least, pixels.At(x, y).g);
        return least;
    };
    EXPECT_LT(darkest(PaintOne(text)), 0x10);
    text.enabled = false;
    EXPECT_GE(darkest(PaintOne(text)), palette::kGreyText.g);
    EXPECT_LT(darkest(PaintOne(text)), palette::kGreyText.g + 0x10);
}

// A message box over a full-screen dialog, as the program shows one: its
// error icon at the left of its text.
Scene MessageBoxScene() {
    Scene scene;
    scene.units = {6, 13};
    scene.title = L"Error";
    SceneWindow dialog;
    dialog.rect = handheld::gwes::WorkArea();
    SceneControl label;
    label.kind = ControlKind::Static;
    label.text = L"Volume:";
    label.rect = {10, 48, 130, 61};
    dialog.controls.push_back(label);
    SceneWindow box;
    box.title = L"Error";
    box.rect = {8, 100, 232, 220};
    box.framed = IsFramed(box.rect);
    SceneControl icon;
    icon.kind = ControlKind::Icon;
    icon.style = handheld::gwes::kIconStatic;
    icon.icon = handheld::gwes::SystemIcon::Error;
    icon.rect = {16, 108, 36, 128};
    SceneControl text;
    text.kind = ControlKind::Static;
    text.text = L"Can't init EQ system";
    text.rect = {44, 108, 224, 176};
    SceneControl ok;
    ok.kind = ControlKind::PushButton;
    ok.defaultButton = true;
    ok.text = L"OK";
    ok.rect = {90, 184, 150, 208};
    // The icon has to stay first: a test below takes it out by erasing the first control.
    box.controls = {icon, text, ok};
    // Painted from back to front, so the box must come after the dialog it covers.
    scene.windows = {dialog, box};
    return scene;
}

TEST(PainterTest, AMessageBoxIsFramedAboveTheDialogBehindIt) {
    Scene scene = MessageBoxScene();
    ASSERT_TRUE(scene.windows[1].framed);
    Framebuffer pixels = Paint(scene, TheDialogFont());
    // The box is {8, 100, 232, 220}, so columns 8 and 231 are its first and last, and column 7 is
    // still the dialog.
    EXPECT_EQ(pixels.At(8, 150), palette::kFrame);
    EXPECT_EQ(pixels.At(231, 150), palette::kFrame);
    EXPECT_EQ(pixels.At(233, 150), palette::kShadow); // its shadow on the dialog
    EXPECT_EQ(pixels.At(7, 150), palette::kWindow);
    int ink = 0;
    for (int y = 48; y < 61; ++y)
        for (int x = 10; x < 130; ++x)
            ink += pixels.At(x, y).g < 0x40;
    EXPECT_GT(ink, 5) << "the dialog still shows";
}

// The platform's error icon, at the left of the text: a red disc, white
// where its X crosses it, the window's colour round it.
TEST(PainterTest, TheErrorBoxShowsARedDiscWithAWhiteXLeftOfItsText) {
    Framebuffer pixels = Paint(MessageBoxScene(), TheDialogFont());
    const RECT icon = {16, 108, 36, 128};
    // The icon's square has 20 * 20 = 400 pixels and a disc filling it about 314; the X takes some
    // of those, so 150 leaves room for its exact shape.
    EXPECT_GT(Count(pixels, icon, palette::kErrorIcon), 150) << "a disc of red";
    EXPECT_EQ(Count(pixels, kWholeScreen, palette::kErrorIcon),
              Count(pixels, icon, palette::kErrorIcon))
        << "only there";
    // Two points at the middle and one on each arm, three pixels further out: from (25, 117) to
    // (22, 114), for instance. The red points that follow lie between the arms.
    for (POINT white : {POINT{25, 117}, POINT{26, 118}, POINT{22, 114}, POINT{29, 121},
                        POINT{22, 121}, POINT{29, 114}})
        EXPECT_EQ(pixels.At(white.x, white.y), palette::kWindow) << white.x << "," << white.y;
    for (POINT red : {POINT{26, 110}, POINT{26, 126}, POINT{18, 118}, POINT{34, 118}})
        EXPECT_EQ(pixels.At(red.x, red.y), palette::kErrorIcon) << red.x << "," << red.y;
    for (POINT corner : {POINT{16, 108}, POINT{35, 108}, POINT{16, 127}, POINT{35, 127}})
        EXPECT_EQ(pixels.At(corner.x, corner.y), palette::kWindow) << "round the disc";
    // Begins past the last column, so that if no text is drawn the check against 48 fails. The
    // search starts at column 37, right of the icon, whose own pixels would otherwise be found
    // first.
    int firstInk = handheld::gwes::kScreenWidth;
    for (int y = 108; y < 128; ++y)
        for (int x = 37; x < 224; ++x)
            if (pixels.At(x, y).g < 0x40)
                firstInk = std::min(firstInk, x);
    EXPECT_GE(firstInk, 44) << "the text stands right of the icon";
    EXPECT_LT(firstInk, 48) << "the text is drawn";

    // Without an icon the box has no red.
    Scene plain = MessageBoxScene();
    plain.windows[1].controls.erase(plain.windows[1].controls.begin());
    EXPECT_EQ(Count(Paint(plain, TheDialogFont()), kWholeScreen, palette::kErrorIcon), 0);
}

// In the cells too, and in glyphs of its own: not every terminal shows the
// faint style a disabled slider is also drawn in.
TEST(CellScreenTest, ADisabledSliderIsDashedWithAShadedThumb) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        CellScreen cells = LayCells(OneControl(BandSlider(enabled)));
        std::string all;
        for (int row = 0; row < cells.Rows(); ++row)
            all += cells.RowText(row) + "\n";
        std::string channel = enabled ? "─────" : "┈┈┈┈┈", thumb = enabled ? "█" : "▒",
                    other = enabled ? "▒" : "█";
        EXPECT_NE(all.find(channel + thumb + channel), std::string::npos) << all;
        EXPECT_EQ(all.find(other), std::string::npos) << all;
    }
}

TEST(CellScreenTest, AMessageBoxIsABoxWithItsTitleAboveTheDialog) {
    CellScreen cells = LayCells(MessageBoxScene());
    std::vector<std::string> rows;
    for (int row = 0; row < cells.Rows(); ++row)
        rows.push_back(cells.RowText(row));
    std::string all;
    for (const std::string& row : rows)
        all += row + "\n";
    // The first row holding the text, or -1; the comparisons of order below then fail for a
    // missing row and print the whole screen.
    auto rowWith = [&](const std::string& text) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    };
    int top = rowWith("┌─ Error ─"), text = rowWith("Can't init EQ system"),
        button = rowWith("OK   ]"), bottom = rowWith("└──");
    EXPECT_EQ(rowWith("Volume:"), 3) << all;
    EXPECT_GT(top, 2) << all;
    EXPECT_GT(text, top) << all;
    EXPECT_GT(button, text) << all;
    EXPECT_EQ(bottom, button + 1) << all;
    // The error icon, a circled X, at the left of the text.
    ASSERT_GE(text, 0) << all;
    // Both positions are byte offsets in the same UTF-8 row, so comparing them gives the order
    // from left to right though the icon takes several bytes.
    size_t icon = rows[text].find("⊗");
    ASSERT_NE(icon, std::string::npos) << all;
    EXPECT_LT(icon, rows[text].find("Can't")) << rows[text];
    EXPECT_NE(rows[0].find("Error"), std::string::npos) << "the title bar: " << rows[0];
    // A press on the button's cells is a press on the button.
    int column = 0;
    while (column < cells.Columns() && cells.At(column, button).glyph != U'O')
        ++column;
    // The cell of the O lies left of the button's middle, yet the stylus point is the middle of
    // {90, 184, 150, 208}: (90 + 150) / 2 = 120 and (184 + 208) / 2 = 196.
    POINT target = cells.StylusAt(column, button);
    EXPECT_EQ(target.x, 120);
    EXPECT_EQ(target.y, 196);
}

} // namespace
