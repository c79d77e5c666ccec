// The real equaliser, headless, seen and driven through its screen with the
// handheld command: screenshots, and the stylus at screen points worked out
// from the dialog template and the dialog font's base units.
#include "app/tests/panel_fixture.h"
#include "display/dialog_font.h"
#include "display/painter.h"
#include "display/tests/only_font.h"
#include "gwes/controls/trackbar_geometry.h"

#include <png.h>

#include <cmath>
#include <cstring>

namespace {

using namespace handheld::system_tests;
using handheld::display::Colour;
using handheld::display_tests::OnlyFont;
namespace palette = handheld::display::palette;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    Colour At(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Read back with libpng; nothing when it is no PNG.
std::optional<Image> ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Image read;
    read.width = static_cast<int>(image.width);
    read.height = static_cast<int>(image.height);
    read.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, read.rgb.data(), 0, nullptr))
        return std::nullopt;
    return read;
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
