// The real equaliser in a desktop window on SDL's stand-in desktop (the
// dummy video driver), which saves each frame the window shows as a
// picture: the window shows the very screen the handheld's screenshot
// shows, each pixel a block of two by two, as the window opens.
#include "app/tests/panel_fixture.h"
#include "display/tests/rgb_picture.h"

#include <SDL.h>

#include <cstring>
#include <thread>

namespace {

using namespace handheld::system_tests;

using Picture = handheld::display_tests::RgbPicture;
using handheld::display_tests::ReadPng;

std::optional<Picture> ReadBmp(const std::string& path) {
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    SDL_Surface* rgb =
        loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
    if (loaded)
        SDL_FreeSurface(loaded);
    if (!rgb)
        return std::nullopt;
    Picture read;
    read.width = rgb->w;
    read.height = rgb->h;
    for (int y = 0; y < rgb->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgb->pixels) + y * rgb->pitch;
        read.rgb.insert(read.rgb.end(), row, row + rgb->w * 3);
    }
    SDL_FreeSurface(rgb);
    return read;
}

// The last frame saved in `folder`.
std::optional<Picture> LastFrame(const std::filesystem::path& folder) {
    std::string last;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".bmp" && entry.path().string() > last)
            last = entry.path().string();
    return last.empty() ? std::nullopt : ReadBmp(last);
}

// How many of the frame's pixels differ from the screen's pixel whose block
// they are in; -1 when the frame is not twice the screen.
int PixelsOffTheScreen(const Picture& frame, const Picture& screen) {
    if (frame.width != screen.width * 2 || frame.height != screen.height * 2)
        return -1;
    int off = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            off += std::memcmp(frame.At(x, y), screen.At(x / 2, y / 2), 3) != 0;
    return off;
}

class DesktopWindowTest : public ControlPanelTest {};

TEST_F(DesktopWindowTest, TheWindowShowsTheScreenEachPixelABlockOfTwoByTwo) {
    std::filesystem::path frames = device_.Directory() / "frames";
    std::filesystem::create_directory(frames);
    setenv("HANDHELD_DISPLAY", "window", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    // SDL saves the frames in the program's working folder.
    panel_ = std::make_unique<BackgroundProgram>(
        "/bin/sh", std::vector<std::string>{"-c", "cd '" + frames.string() + "' && exec '" +
                                                      EQUALISER_PROGRAM + "'"});
    setenv("HANDHELD_DISPLAY", "headless", 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    Do({"click", kTitle, "1002"}); // the sliders enabled: a screen of more detail

    std::string shot = (device_.Directory() / "shot.png").string();
    Do({"screenshot", shot});
    std::optional<Picture> screen = ReadPng(shot);
    ASSERT_TRUE(screen.has_value());
    // The window draws the change in its own time.
    int off = -2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (off != 0 && std::chrono::steady_clock::now() < deadline) {
        std::optional<Picture> frame = LastFrame(frames);
        off = frame ? PixelsOffTheScreen(*frame, *screen) : -2;
        if (off != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(off, 0) << "-2: no frame; -1: a frame of another size; else the pixels that differ";
}

} // namespace
