// The real equaliser, headless, seen and driven through its screen with the
// handheld command: screenshots, and the stylus at screen points worked out
// from the dialog template and the dialog font's base units.
#include "app/tests/panel_fixture.h"
#include "display/dialog_font.h"
#include "display/painter.h"
#include "display/tests/only_font.h"
#include "display/tests/rgb_picture.h"
#include "gwes/controls/trackbar_geometry.h"

#include <cmath>
#include <cstring>

namespace {

using namespace handheld::system_tests;
using handheld::display::Colour;
using handheld::display_tests::OnlyFont;
namespace palette = handheld::display::palette;

// A screenshot, with its pixels as the painter's colours.
struct Image : handheld::display_tests::RgbPicture {
    Image(handheld::display_tests::RgbPicture picture) : RgbPicture(std::move(picture)) {}
    Colour At(int x, int y) const {
        const std::uint8_t* p = RgbPicture::At(x, y);
        return {p[0], p[1], p[2]};
    }
};

std::optional<Image> ReadPng(const std::string& path) {
    std::optional<handheld::display_tests::RgbPicture> read =
        handheld::display_tests::ReadPng(path);
    if (!read)
        return std::nullopt;
    return Image(std::move(*read));
}

// A control's place on the screen: its template rectangle in the dialog
// font's base units, in the work area the full-screen dialog fills.
RECT OnScreen(int x, int y, int cx, int cy) {
    auto font = handheld::display::DialogFont::Open();
    EXPECT_NE(font, nullptr);
    handheld::gwes::BaseUnits units = font ? font->BaseUnits() : handheld::gwes::BaseUnits{6, 13};
    RECT work = handheld::gwes::WorkArea();
    // As the platform maps dialog units: each edge rounded to the nearest pixel.
    auto across = [&](int du) { return work.left + (du * units.x + 2) / 4; };
    auto down = [&](int du) { return work.top + (du * units.y + 4) / 8; };
    return {across(x), down(y), across(x + cx), down(y + cy)};
}

std::string Centre(const RECT& r, int coordinate) {
    return std::to_string(coordinate == 0 ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2);
}

class ScreenTest : public ControlPanelTest {
  protected:
    std::string Shot() { return (device_.Directory() / "shot.png").string(); }
};

TEST_F(ScreenTest, AScreenshotIsTheScreenAsAPng) {
    Start();
    Do({"screenshot", Shot()});
    std::optional<Image> image = ReadPng(Shot());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 240);
    EXPECT_EQ(image->height, 320);
    EXPECT_EQ(image->At(120, 2), palette::kBar);      // the title bar
    EXPECT_EQ(image->At(120, 317), palette::kBar);    // the soft-key bar
    EXPECT_EQ(image->At(235, 280), palette::kWindow); // the dialog, below its controls
    RECT reset = OnScreen(101, 2, 43, 13);
    EXPECT_EQ(image->At(reset.left, (reset.top + reset.bottom) / 2), palette::kFrame);

    // Ticking the box shows on the next one.
    RECT box = OnScreen(7, 3, 68, 10);
    int middle = (box.top + box.bottom) / 2;
    auto marks = [&](const Image& shot) {
        int dark = 0; // within the square at the left of the box, inside its outline
        for (int y = middle - 4; y <= middle + 4; ++y)
            for (int x = box.left + 2; x < box.left + 11; ++x)
                dark += shot.At(x, y) == palette::kText;
        return dark;
    };
    EXPECT_EQ(marks(*image), 0);
    Do({"click", kTitle, "1002"});
    Do({"screenshot", Shot()});
    EXPECT_GT(marks(ReadPng(Shot()).value()), 10);
}

// The volume slider as the panel opens (the equaliser off, the sliders
// disabled) and once it is ticked on: a hollow thumb on a grey channel,
// then a raised one on a white channel.
TEST_F(ScreenTest, ADisabledSliderIsGreyedAndAnEnabledOneRaised) {
    Start();
    RECT volume = OnScreen(7, 23, 142, 19);
    handheld::gwes::TrackbarGeometry g =
        handheld::gwes::TrackbarLayout(volume.right - volume.left, volume.bottom - volume.top);
    auto thumbInside = [&] {
        std::string line = Control(1001);
        size_t pos = line.find(" pos="), range = line.find(" range=");
        EXPECT_NE(range, std::string::npos) << line;
        int position = std::stoi(line.substr(pos + 5)),
            maximum = std::stoi(line.substr(line.find("..", range) + 2));
        RECT thumb = handheld::gwes::ThumbRect(g, 0, maximum, position);
        return RECT{volume.left + thumb.left + 1, volume.top + thumb.top + 1,
                    volume.left + thumb.right - 1, volume.top + thumb.bottom - 1};
    };
    auto count = [](const Image& shot, const RECT& r, Colour colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += shot.At(x, y) == colour;
        return n;
    };
    RECT channelEnd = {volume.left + g.channelRight - 1, volume.top + g.centreY - 1,
                       volume.left + g.channelRight + 2, volume.top + g.centreY + 1};

    ASSERT_NE(Control(1001).find(" disabled "), std::string::npos) << Control(1001);
    Do({"screenshot", Shot()});
    Image off = ReadPng(Shot()).value();
    RECT inside = thumbInside();
    int insidePixels = (inside.right - inside.left) * (inside.bottom - inside.top);
    EXPECT_EQ(count(off, inside, palette::kWindow), insidePixels) << "hollow";
    EXPECT_EQ(count(off, volume, palette::kFrame), 0) << "nothing in black";
    EXPECT_EQ(count(off, channelEnd, palette::kFace), 6) << "a grey channel";

    Do({"click", kTitle, "1002"});
    ASSERT_NE(Control(1001).find(" enabled "), std::string::npos) << Control(1001);
    Do({"screenshot", Shot()});
    Image on = ReadPng(Shot()).value();
    inside = thumbInside();
    EXPECT_GT(count(on, inside, palette::kFace), insidePixels / 2) << "a raised face";
    EXPECT_GT(count(on, volume, palette::kFrame), 50) << "outlined in black";
    EXPECT_EQ(count(on, channelEnd, palette::kWindow), 6) << "a white channel";
}

// The program's "Error" box, as its MB_ICONERROR asks: the error icon, a red
// disc with a white X, at the left of the text.
TEST_F(ScreenTest, TheErrorBoxShowsTheErrorIconAtTheLeftOfItsText) {
    ASSERT_EQ(Handheld({"bus", "off"}).exitCode, 0);
    Start("Error");
    Do({"screenshot", Shot()});
    Image shot = ReadPng(Shot()).value();
    RECT red = {240, 320, 0, 0};
    int reds = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            if (shot.At(x, y) == palette::kErrorIcon) {
                ++reds;
                red = {std::min<LONG>(red.left, x), std::min<LONG>(red.top, y),
                       std::max<LONG>(red.right, x + 1), std::max<LONG>(red.bottom, y + 1)};
            }
    ASSERT_GT(reds, 150) << "a disc of red";
    EXPECT_GE(red.right - red.left, 16);
    EXPECT_LE(red.right - red.left, 20);
    EXPECT_EQ(red.right - red.left, red.bottom - red.top) << "round";
    EXPECT_LT(red.left, 40) << "at the left of the box";
    POINT middle = {(red.left + red.right) / 2, (red.top + red.bottom) / 2};
    EXPECT_EQ(shot.At(middle.x, middle.y), palette::kWindow) << "the X crosses it";
    EXPECT_EQ(shot.At(middle.x, red.top + 2), palette::kErrorIcon) << "between the X's arms";
    int firstInk = 240;
    for (int y = red.top; y < red.bottom; ++y)
        for (int x = red.right; x < 230; ++x)
            if (shot.At(x, y).g < 0x40)
                firstInk = std::min(firstInk, x);
    EXPECT_GT(firstInk, red.right + 4) << "the text right of the icon, clear of it";
    EXPECT_LT(firstInk, red.right + 12) << "the text beside it";
    Do({"click", "Error", "1"});
}

TEST_F(ScreenTest, ControlsStandWhereTheMeasuredFontPutsThem) {
    // DejaVu Sans is wider than the dialog fonts: the panel, laid out in its
    // base units, spreads out to the right.
    const std::filesystem::path wide = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(wide))
        GTEST_SKIP() << wide << " is not installed";
    OnlyFont only(device_.Directory(), wide);
    auto font = handheld::display::DialogFont::Open();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->File(), wide.string());
    ASSERT_GT(font->BaseUnits().x, 6);

    Start();
    Do({"screenshot", Shot()});
    std::optional<Image> image = ReadPng(Shot());
    ASSERT_TRUE(image.has_value());
    for (RECT r : {OnScreen(7, 3, 68, 10), OnScreen(101, 2, 43, 13)}) {
        int middle = (r.top + r.bottom) / 2;
        EXPECT_EQ(image->At(r.left, middle), palette::kFrame) << r.left;
        EXPECT_EQ(image->At(r.left - 1, middle), palette::kWindow) << r.left;
    }
}

TEST_F(ScreenTest, ScreenCommandsSayWhenThereIsNoScreenOrTheArgumentsAreWrong) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {{"screenshot"}, 2},
        {{"tap", "240", "0"}, 2},
        {{"tap", "0", "-1"}, 2},
        {{"tap", "1"}, 2},
        {{"drag", "1", "2", "3"}, 2},
        {{"tap", "x", "2"}, 2},
        {{"screenshot", "/tmp/never.png"}, 1}, // nothing runs: no window on the screen
        {{"tap", "10", "10"}, 1},
    };
    for (const Case& c : cases) {
        ProgramRun run = Handheld(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0] << " " << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/never.png"));
    Start();
    // A name that asks for another format is refused, though there is a
    // screen to take; one that asks for a PNG in capitals gets one.
    const std::string jpeg = (device_.Directory() / "shot.jpg").string();
    ProgramRun refused = Handheld({"screenshot", jpeg});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "handheld screenshot: a screenshot is written as a PNG, so its FILE "
                           "ends in .png: '" +
                               jpeg + "'; see 'handheld screenshot --help'\n");
    EXPECT_FALSE(std::filesystem::exists(jpeg));
    const std::string capitals = (device_.Directory() / "SHOT.PNG").string();
    Do({"screenshot", capitals});
    EXPECT_TRUE(ReadPng(capitals).has_value());

    ProgramRun title = Handheld({"tap", "120", "10"}); // the title bar takes no stylus
    EXPECT_EQ(title.exitCode, 1);
    EXPECT_NE(title.err.find("no window is there"), std::string::npos) << title.err;
}

TEST_F(ScreenTest, ATapAtAControlsCentreReachesThatControl) {
    Start();
    RECT enable = OnScreen(7, 3, 68, 10), band2 = OnScreen(7, 83, 142, 19),
         reset = OnScreen(101, 2, 43, 13);
    Do({"tap", Centre(enable, 0), Centre(enable, 1)});
    EXPECT_EQ(Control(1002), "1002 button enabled shown checked focused \"Enable equaliser\"");

    // Band 2's thumb stands in its middle at 50: the tap takes and lets go
    // of it, and band 2's register alone is written.
    ClearBusTrace();
    Do({"tap", Centre(band2, 0), Centre(band2, 1)});
    Lines trace = Trace();
    ASSERT_FALSE(trace.empty());
    for (size_t i = 0; i < trace.size(); i += 2)
        EXPECT_EQ(trace[i], "W 6a 0007") << i;

    Do({"tap", Centre(reset, 0), Centre(reset, 1)});
    EXPECT_EQ(Control(1002), "1002 button enabled shown unchecked \"Enable equaliser\"");

    // The soft keys share the bar below the work area, Hide on the left.
    Do({"tap", "60", std::to_string(handheld::gwes::kScreenHeight - 13)});
    EXPECT_NE(PanelWindow().find(" hidden Dialog "), std::string::npos) << PanelWindow();
    EXPECT_EQ(Handheld({"screenshot", Shot()}).exitCode, 1) << "nothing is on the screen";
}

int PositionOf(const std::string& control) {
    size_t at = control.find(" pos=");
    return at == std::string::npos ? -1 : std::stoi(control.substr(at + 5));
}

TEST_F(ScreenTest, DraggingAThumbMovesItByWhatTheTrackbarsWidthImplies) {
    Start();
    Do({"click", kTitle, "1002"});
    struct Case {
        int id;
        int x, y; // the template's place; every trackbar is 142 x 19
        int range;
        int pixels;
    } cases[] = {
        {1003, 7, 43, 100, 49},  // a quarter of the channel on the device's font
        {1003, 7, 43, 100, -98}, // half of it back
        {1004, 7, 63, 100, 500}, // past the end: held at the maximum
        {1001, 7, 23, 7, 60},    // two steps and a little
        {1001, 7, 23, 7, -20},   // less than a step back, more than half of one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " by " + std::to_string(c.pixels));
        int from = PositionOf(Control(c.id));
        RECT r = OnScreen(c.x, c.y, 142, 19);
        handheld::gwes::TrackbarGeometry g =
            handheld::gwes::TrackbarLayout(r.right - r.left, r.bottom - r.top);
        // The thumb of position p stands p/range of the channel along, and
        // a pixel of the channel is range/span positions.
        double span = g.channelRight - g.channelLeft;
        int x = r.left + g.channelLeft + static_cast<int>(from * span / c.range);
        int y = r.top + g.centreY;
        int to = std::clamp(x + c.pixels, 0, handheld::gwes::kScreenWidth - 1);
        int expected =
            std::clamp(from + static_cast<int>(std::lround(c.pixels * c.range / span)), 0, c.range);
        Do({"drag", std::to_string(x), std::to_string(y), std::to_string(to), std::to_string(y)});
        EXPECT_EQ(PositionOf(Control(c.id)), expected) << Control(c.id);
    }
}

} // namespace
