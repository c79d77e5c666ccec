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
        EXPECT_EQ(units.y, 13);
    }
}

TEST(DialogFontTest, PointSizesBecomeWholePixelsAtTheScreensResolution) {
    EXPECT_EQ(PointsToPixels(8, 96), 11); // 10.67
    EXPECT_EQ(PointsToPixels(9, 96), 12);
    EXPECT_EQ(PointsToPixels(8, 120), 13); // 13.33
    EXPECT_EQ(PointsToPixels(6, 96), 8);
}

TEST(DialogFontTest, TheMachinesDialogFontIsFoundAndDrawsText) {
    const DialogFont* font = TheDialogFont();
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->File().empty());
    EXPECT_EQ(font->EmPixels(), 11);
    int inked = 0;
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
    Scene scene;
    scene.units = {6, 13};
    SceneWindow window;
    window.rect = handheld::gwes::WorkArea();
    window.controls.push_back(control);
    scene.windows.push_back(window);
    return scene;
}

Framebuffer PaintOne(const SceneControl& control) {
    return Paint(OneControl(control), TheDialogFont());
}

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
    RECT inside = {11, 32, 22, 43}; // within the box's frame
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
    RECT topEdge = {trackbar.rect.left, trackbar.rect.top, trackbar.rect.right,
                    trackbar.rect.top + 1};
    EXPECT_EQ(Count(PaintOne(trackbar), topEdge, palette::kFrame), 0);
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
    trackbar.minimum = INT_MIN;
    trackbar.maximum = INT_MAX;
    trackbar.position = INT_MAX;
    Framebuffer pixels = PaintOne(trackbar);
    handheld::gwes::TrackbarGeometry g = handheld::gwes::TrackbarLayout(213, 31);
    int right = trackbar.rect.left + g.channelRight;
    RECT thumbColumns = {right - 2, trackbar.rect.top, right + 3, trackbar.rect.bottom};
    EXPECT_GT(Count(pixels, thumbColumns, palette::kFrame), 10) << "the thumb at the right end";
    // Ticks all along the channel, above it.
    RECT tickRow = {trackbar.rect.left + g.channelLeft, trackbar.rect.top + 2,
                    trackbar.rect.left + g.channelRight + 1, trackbar.rect.top + 3};
    EXPECT_GT(Count(pixels, tickRow, palette::kFrame), (g.channelRight - g.channelLeft) / 2);

    EXPECT_GT(LayCells(OneControl(trackbar)).Columns(), 0);
}

TEST(PainterTest, DisabledTextIsGreyed) {
    SceneControl text;
    text.kind = ControlKind::Static;
    text.rect = {53, 256, 215, 269};
    text.text = L"Zelto EQ by Orvane";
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

// A message box over a full-screen dialog, as the program shows one.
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
    SceneControl text;
    text.kind = ControlKind::Static;
    text.text = L"Can't init EQ system";
    text.rect = {16, 108, 224, 176};
    SceneControl ok;
    ok.kind = ControlKind::PushButton;
    ok.defaultButton = true;
    ok.text = L"OK";
    ok.rect = {90, 184, 150, 208};
    box.controls = {text, ok};
    scene.windows = {dialog, box};
    return scene;
}

TEST(PainterTest, AMessageBoxIsFramedAboveTheDialogBehindIt) {
    Scene scene = MessageBoxScene();
    ASSERT_TRUE(scene.windows[1].framed);
    Framebuffer pixels = Paint(scene, TheDialogFont());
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

TEST(CellScreenTest, AMessageBoxIsABoxWithItsTitleAboveTheDialog) {
    CellScreen cells = LayCells(MessageBoxScene());
    std::vector<std::string> rows;
    for (int row = 0; row < cells.Rows(); ++row)
        rows.push_back(cells.RowText(row));
    std::string all;
    for (const std::string& row : rows)
        all += row + "\n";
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
    EXPECT_NE(rows[0].find("Error"), std::string::npos) << "the title bar: " << rows[0];
    // A press on the button's cells is a press on the button.
    int column = 0;
    while (column < cells.Columns() && cells.At(column, button).glyph != U'O')
        ++column;
    POINT target = cells.StylusAt(column, button);
    EXPECT_EQ(target.x, 120);
    EXPECT_EQ(target.y, 196);
}

} // namespace
