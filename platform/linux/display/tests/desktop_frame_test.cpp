// The desktop window's picture at any window size: where the screen goes
// and which screen pixel the mouse is on, and the frame as SDL's own
// software renderer draws it into pictures of many sizes, read back pixel
// by pixel -- a whole multiple, each screen pixel an equal block inside the
// border, or, smaller than the screen, shrunk with no row or column lost.
#include "display/desktop_frame.h"
#include "gwes/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace handheld::display;
using handheld::gwes::kScreenHeight;
using handheld::gwes::kScreenWidth;

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

TEST(ScreenPlacementTest, TheScreenTakesTheLargestWholeMultipleThatFitsCentredElseShrinks) {
    struct Case {
        int width, height;
        int scale;
        RECT image;
    } cases[] = {
        {240, 320, 1, {0, 0, 240, 320}},
        {480, 640, 2, {0, 0, 480, 640}}, // as the window opens
        {700, 660, 2, {110, 10, 590, 650}},
        {1000, 1000, 3, {140, 20, 860, 980}},
        {479, 1300, 1, {119, 490, 359, 810}},
        // Smaller than the screen: shrunk to fit, its shape kept.
        {700, 300, 0, {237, 0, 462, 300}},
        {239, 320, 0, {0, 0, 239, 319}},
        {1, 1, 0, {0, 0, 1, 1}},
        {0, -5, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ScreenPlacement placement = PlaceScreen(c.width, c.height);
        EXPECT_EQ(placement.scale, c.scale);
        EXPECT_EQ(Describe(placement.image), Describe(c.image));
    }
}

TEST(ScreenPlacementTest, TheMouseIsOnTheScreenPixelWhoseBlockItIsIn) {
    ScreenPlacement placement = PlaceScreen(700, 660); // twice, from 110, 10
    struct Case {
        int x, y;
        POINT screen;
    } cases[] = {
        {110, 10, {0, 0}},      {111, 11, {0, 0}},      {112, 12, {1, 1}},
        {589, 649, {239, 319}}, {109, 9, {-1, -1}},     {590, 650, {240, 320}},
        {0, 0, {-55, -5}},      {699, 659, {294, 324}}, // in the border, off the screen
    };
    for (const Case& c : cases) {
        POINT at = ScreenPointAt(placement, c.x, c.y);
        EXPECT_EQ(at.x, c.screen.x) << c.x;
        EXPECT_EQ(at.y, c.screen.y) << c.y;
    }
    // Shrunk, the picture's edges are the screen's.
    ScreenPlacement shrunk = PlaceScreen(700, 300);
    POINT first = ScreenPointAt(shrunk, 237, 0), last = ScreenPointAt(shrunk, 461, 299);
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(last.x, 239);
    EXPECT_EQ(last.y, 319);
}

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The frame as SDL's software renderer draws it into a picture of the
// window's size, the screen's pixels given by `pixel`.
class Frame {
  public:
    Frame(int width, int height, const std::function<Rgb(int x, int y)>& pixel)
        : width_(width), height_(height) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
        renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        texture_ = renderer_
                       ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                           SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight)
                       : nullptr;
        if (!texture_)
            return;
        std::vector<std::uint8_t> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                Rgb c = pixel(x, y);
                std::uint8_t* p = &rgb[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        SDL_UpdateTexture(texture_, nullptr, rgb.data(), kScreenWidth * 3);
        placement_ = DrawScreenFrame(renderer_, texture_);
        SDL_RenderPresent(renderer_);
    }
    ~Frame() {
        if (texture_)
            SDL_DestroyTexture(texture_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (surface_)
            SDL_FreeSurface(surface_);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool Drawn() const { return texture_ != nullptr; }
    const ScreenPlacement& Placement() const { return placement_; }
    Rgb At(int x, int y) const {
        const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) +
                          static_cast<size_t>(y) * surface_->pitch;
        std::uint32_t value = reinterpret_cast<const std::uint32_t*>(row)[x];
        std::uint8_t r, g, b;
        SDL_GetRGB(value, surface_->format, &r, &g, &b);
        return {r, g, b};
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    int width_, height_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    ScreenPlacement placement_;
};

// Every screen pixel its own colour, none the border's.
Rgb Numbered(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y & 0xFF),
            static_cast<std::uint8_t>(0x40 + (y >> 8))};
}

const Rgb kBorder = {kDesktopBorder.r, kDesktopBorder.g, kDesktopBorder.b};

TEST(DesktopFrameTest, AtAWholeMultipleEachScreenPixelIsAnEqualBlockInsideTheBorder) {
    for (auto [width, height] : {std::pair{480, 640}, {700, 660}, {725, 961}, {240, 320}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Frame frame(width, height, Numbered);
        ASSERT_TRUE(frame.Drawn()) << SDL_GetError();
        const RECT& image = frame.Placement().image;
        int scale = frame.Placement().scale;
        ASSERT_GT(scale, 0);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool inside =
                    x >= image.left && x < image.right && y >= image.top && y < image.bottom;
                Rgb expected =
                    inside ? Numbered((x - image.left) / scale, (y - image.top) / scale) : kBorder;
                if (!(frame.At(x, y) == expected) && ++wrong < 5)
                    ADD_FAILURE() << "at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A window smaller than the screen: a single dark line of the screen, on
// white, still darkens the picture wherever it falls, however thin the
// shrinking makes it.
TEST(DesktopFrameTest, ShrunkNoRowOrColumnOfTheScreenIsLost) {
    const Rgb white = {0xFF, 0xFF, 0xFF}, black = {0, 0, 0};
    auto darkest = [](const Frame& frame, bool across, int at) {
        const RECT& image = frame.Placement().image;
        int least = 0xFF;
        for (int i = across ? image.left : image.top; i < (across ? image.right : image.bottom);
             ++i) {
            Rgb c = across ? frame.At(i, at) : frame.At(at, i);
            least = std::min<int>(least, c.r);
        }
        return least;
    };
    for (auto [width, height] : {std::pair{700, 300}, {200, 320}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        for (int column = 0; column < kScreenWidth; ++column) {
            Frame frame(width, height, [&](int x, int) { return x == column ? black : white; });
            ASSERT_TRUE(frame.Drawn()) << SDL_GetError();
            ASSERT_EQ(frame.Placement().scale, 0);
            EXPECT_TRUE(frame.At(0, 0) == kBorder) << "a border where the picture is not";
            const RECT& image = frame.Placement().image;
            int row = (image.top + image.bottom) / 2;
            EXPECT_LE(darkest(frame, true, row), 0xC0) << "column " << column << " is lost";
        }
        for (int line = 0; line < kScreenHeight; ++line) {
            Frame frame(width, height, [&](int, int y) { return y == line ? black : white; });
            const RECT& image = frame.Placement().image;
            int column = (image.left + image.right) / 2;
            EXPECT_LE(darkest(frame, false, column), 0xC0) << "row " << line << " is lost";
        }
    }
}

} // namespace
