// The real equaliser's desktop window on a real X server (Xvfb) with no
// window manager, where nothing but the window itself keeps the minimum it
// asks for: made smaller than the screen from outside, as `xdotool
// windowsize` does, it grows back, and shows the screen pixel for pixel.
#include "app/tests/panel_fixture.h"
#include "display/screen_placement.h"
#include "display/tests/rgb_picture.h"

#include "gwes/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace handheld::system_tests;
using handheld::display::PlaceScreen;
using handheld::display::ScreenPlacement;
using handheld::display_tests::ReadPng;
using handheld::display_tests::RgbPicture;

const char kWindowTitle[] = "Zelto Equaliser - Handheld";

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Asks `done` again until it holds or 10 s have passed.
bool Eventually(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The file's first line once it is whole, its newline written.
bool WholeLine(const std::filesystem::path& file, std::string& line) {
    std::ifstream in(file);
    return std::getline(in, line) && !in.eof() && !line.empty();
}

// A window that goes while it is asked about is an answer, not the test's end.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The top-level window of that title, or 0.
Window WindowTitled(Display* display, const char* title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
    }
    return found;
}

struct WindowSize {
    int width = 0;
    int height = 0;
};

WindowSize SizeOf(Display* display, Window window) {
    XWindowAttributes attributes = {};
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    return {attributes.width, attributes.height};
}

// The window's pixels as the X server holds them.
std::optional<RgbPicture> PixelsOf(Display* display, Window window, WindowSize size) {
    XImage* image = XGetImage(display, window, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    RgbPicture picture;
    picture.width = size.width;
    picture.height = size.height;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            picture.rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
            picture.rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
            picture.rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
        }
    XDestroyImage(image);
    return picture;
}

// Whether the frame holds the screen, one pixel for one, where it is placed.
bool ShowsTheScreenAt(const RgbPicture& frame, const RgbPicture& screen,
                      const ScreenPlacement& placement) {
    const RECT& image = placement.image;
    if (image.right - image.left != screen.width || image.bottom - image.top != screen.height ||
        image.right > frame.width || image.bottom > frame.height)
        return false;
    for (int y = 0; y < screen.height; ++y)
        if (std::memcmp(frame.At(image.left, image.top + y), screen.At(0, y), screen.width * 3))
            return false;
    return true;
}

class DesktopMinimumSizeTest : public ControlPanelTest {
  protected:
    void SetUp() override {
        if (!OnPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (Debian's xvfb; scripts/setup installs it)";
        XSetErrorHandler(IgnoreXError);
        std::filesystem::path numberFile = device_.Directory() / "x-display";
        // Xvfb takes a free display and writes its number once it listens.
        xServer_ = std::make_unique<BackgroundProgram>(
            "/bin/sh",
            std::vector<std::string>{"-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 "
                                           "1024x768x24 3>'" +
                                               numberFile.string() + "'"},
            BackgroundProgram::Output::Captured);
        ASSERT_TRUE(Eventually([&] { return WholeLine(numberFile, displayName_); }))
            << "Xvfb gave no display: " << xServer_->ErrorSoFar();
        displayName_ = ":" + displayName_;
        display_ = XOpenDisplay(displayName_.c_str());
        ASSERT_NE(display_, nullptr) << "no connection to Xvfb at " << displayName_;
    }

    void TearDown() override {
        ControlPanelTest::TearDown();
        // The panel goes before its display does.
        if (panel_)
            panel_->WaitForExit(std::chrono::seconds(5));
        panel_.reset();
        if (display_)
            XCloseDisplay(display_);
        xServer_.reset();
    }

    // The panel in a desktop window on the X server, and that window.
    Window StartInWindow() {
        // The panel's environment names this display and no other desktop.
        const char* desktop[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        std::vector<std::optional<std::string>> saved;
        for (const char* name : desktop) {
            const char* value = std::getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        setenv("DISPLAY", displayName_.c_str(), 1);
        setenv("HANDHELD_DISPLAY", "window", 1);
        panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM);
        setenv("HANDHELD_DISPLAY", "headless", 1);
        for (size_t i = 0; i < saved.size(); ++i)
            saved[i] ? setenv(desktop[i], saved[i]->c_str(), 1) : unsetenv(desktop[i]);
        if (Handheld({"wait", kTitle}).exitCode != 0)
            return 0;
        Window window = 0;
        Eventually([&] { return (window = WindowTitled(display_, kWindowTitle)) != 0; });
        return window;
    }

    std::unique_ptr<BackgroundProgram> xServer_;
    std::string displayName_;
    Display* display_ = nullptr;
};

TEST_F(DesktopMinimumSizeTest, AWindowMadeSmallerThanTheScreenGrowsBackAndShowsItWhole) {
    Window window = StartInWindow();
    ASSERT_NE(window, 0u) << "no window titled \"" << kWindowTitle << "\" on " << displayName_;
    Do({"click", kTitle, "1002"}); // the sliders enabled: a screen of more detail
    std::string shot = (device_.Directory() / "shot.png").string();
    Do({"screenshot", shot});
    std::optional<RgbPicture> screen = ReadPng(shot);
    ASSERT_TRUE(screen.has_value());

    // Narrower than the screen is wide enough; shorter than it is not.
    XResizeWindow(display_, window, 300, 300);
    XSync(display_, False);
    WindowSize size;
    ASSERT_TRUE(Eventually([&] {
        size = SizeOf(display_, window);
        return size.width == 300 && size.height == handheld::gwes::kScreenHeight;
    })) << "the window is "
        << size.width << " x " << size.height;

    ScreenPlacement placement = PlaceScreen(size.width, size.height);
    EXPECT_EQ(placement.scale, 1);
    EXPECT_TRUE(Eventually([&] {
        std::optional<RgbPicture> frame = PixelsOf(display_, window, size);
        return frame && ShowsTheScreenAt(*frame, *screen, placement);
    })) << "the window does not show the screen pixel for pixel";

    // Smaller both ways, again and again: each time back to the screen's size.
    for (int i = 0; i < 5; ++i) {
        XResizeWindow(display_, window, 100, 100);
        XSync(display_, False);
        ASSERT_TRUE(Eventually([&] {
            size = SizeOf(display_, window);
            return size.width == handheld::gwes::kScreenWidth &&
                   size.height == handheld::gwes::kScreenHeight;
        })) << "resize "
            << i << ": the window is " << size.width << " x " << size.height;
    }
}

} // namespace
