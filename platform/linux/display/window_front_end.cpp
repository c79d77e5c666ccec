// The desktop window (SDL2), a module of the display's own: the screen
// scaled twice at first; dragged to any size, the screen is shown at the
// largest whole multiple that fits, with a border (desktop_frame.h). The
// mouse is the stylus, the keys are the device's keys, F1 and F2 its left
// and right soft keys.
// Closing the window leaves the front window by Escape (see
// InputQueue::Close); the window itself goes when the process ends.
#include "display/desktop_display.h"
#include "display/desktop_frame.h"
#include "display/display.h"
#include "display/front_ends.h"
#include "display/painter.h"

#include "base/text.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace handheld::display {

namespace {

constexpr int kScale = 2;
// How often the window grows back to its minimum before it gives way to a
// window manager that keeps it smaller.
constexpr int kMostGrowthsRefused = 3;

int VirtualKeyOf(SDL_Keycode key) {
    switch (key) {
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    default:
        return 0;
    }
}

POINT OnScreen(int x, int y) {
    return {std::clamp(x, 0, gwes::kScreenWidth - 1), std::clamp(y, 0, gwes::kScreenHeight - 1)};
}

bool IsOnScreen(int x, int y) {
    return x >= 0 && y >= 0 && x < gwes::kScreenWidth && y < gwes::kScreenHeight;
}

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

std::string WindowTitle(const Scene& scene) {
    return scene.title.empty() ? "Handheld" : WideToUtf8(scene.title) + " - Handheld";
}

class DesktopWindow {
  public:
    explicit DesktopWindow(FrontEndContext& context) : context_(context) {}
    ~DesktopWindow() {
        if (texture_)
            SDL_DestroyTexture(texture_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    bool Open() {
        // Signals keep the meaning they have for the program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // A simulated device keeps the desktop's screen saver out of it.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // A 240 x 320 picture needs no graphics card, and drawing without
        // one works over a forwarded X display too.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Only the desktops the environment names: SDL's other drivers
        // (off-screen, the console's framebuffer) would "open" a window
        // nobody sees, where the terminal would have shown the screen. A
        // Wayland display only where its socket answers: the Wayland
        // library says on stderr, in words of its own, why it cannot reach
        // one that does not, and the reason is the program's to give.
        // SDL_VIDEODRIVER, when set, still decides.
        if (!Named("SDL_VIDEODRIVER")) {
            std::string desktops;
            if (Named("WAYLAND_DISPLAY") && WaylandAnswers(std::getenv("WAYLAND_DISPLAY")))
                desktops = "wayland";
            if (Named("DISPLAY"))
                desktops += desktops.empty() ? "x11" : ",x11";
            if (desktops.empty() && Named("WAYLAND_DISPLAY")) {
                context_.failure = WhyNoDesktopWindow("its socket does not answer");
                return false;
            }
            if (!desktops.empty())
                SDL_SetHint(SDL_HINT_VIDEODRIVER, desktops.c_str());
        }
        if (SDL_Init(SDL_INIT_VIDEO) == 0)
            window_ = SDL_CreateWindow("Handheld", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       gwes::kScreenWidth * kScale, gwes::kScreenHeight * kScale,
                                       SDL_WINDOW_RESIZABLE);
        if (window_) {
            // Below the screen's own size its text could not stay whole.
            SDL_SetWindowMinimumSize(window_, gwes::kScreenWidth, gwes::kScreenHeight);
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (renderer_) {
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                  gwes::kScreenWidth, gwes::kScreenHeight);
        }
        if (!texture_)
            context_.failure = WhyNoDesktopWindow(SDL_GetError());
        return texture_ != nullptr;
    }

    void Run() {
        while (!context_.stop) {
            SDL_Event event;
            bool exposed = false;
            if (SDL_WaitEventTimeout(&event, 30)) {
                do
                    exposed = Handle(event) || exposed;
                while (SDL_PollEvent(&event));
            }
            if (std::optional<Scene> scene = watch_.Next(false))
                Show(*scene);
            else if (exposed)
                Present();
        }
    }

  private:
    // True when the window needs drawing again.
    bool Handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                context_.input.Close();
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                KeepMinimumSize();
            return event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
        case SDL_MOUSEBUTTONDOWN: {
            POINT at = ScreenPointOf(event.button.x, event.button.y);
            if (event.button.button == SDL_BUTTON_LEFT && IsOnScreen(at.x, at.y)) {
                stylusDown_ = true;
                context_.input.Stylus(gwes::Stylus::Down, OnScreen(at.x, at.y));
            }
            return false;
        }
        case SDL_MOUSEMOTION:
            if (stylusDown_) {
                POINT at = ScreenPointOf(event.motion.x, event.motion.y);
                context_.input.Stylus(gwes::Stylus::Move, OnScreen(at.x, at.y));
            }
            return false;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && stylusDown_) {
                stylusDown_ = false;
                POINT at = ScreenPointOf(event.button.x, event.button.y);
                context_.input.Stylus(gwes::Stylus::Up, OnScreen(at.x, at.y));
            }
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = event.type == SDL_KEYDOWN;
            SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_F1 || key == SDLK_F2) {
                if (down && !event.key.repeat)
                    context_.input.SoftKey(key == SDLK_F2);
            } else if (int virtualKey = VirtualKeyOf(key)) {
                context_.input.Key(virtualKey, down);
            }
            return false;
        }
        default:
            return false;
        }
    }

    // The minimum the window asks for is heeded by a window manager; with
    // none, anyone may make the window smaller (`xdotool windowsize`), so
    // it grows back to the screen's size itself. A window manager that
    // insists on less is given way to after a few tries, rather than fought
    // without end: the screen is then shown shrunk.
    void KeepMinimumSize() {
        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (width >= gwes::kScreenWidth && height >= gwes::kScreenHeight) {
            growthsRefused_ = 0;
            return;
        }
        if (growthsRefused_ == kMostGrowthsRefused)
            return;
        ++growthsRefused_;
        SDL_SetWindowSize(window_, std::max(width, gwes::kScreenWidth),
                          std::max(height, gwes::kScreenHeight));
    }

    void Show(const Scene& scene) {
        pixels_ = Paint(scene, TheDialogFont());
        std::string title = WindowTitle(scene);
        if (title != title_) {
            title_ = title;
            SDL_SetWindowTitle(window_, title.c_str());
        }
        // A program shown again comes to the front of the desktop too.
        bool showing = !scene.windows.empty();
        if (showing && !showing_)
            SDL_RaiseWindow(window_);
        showing_ = showing;
        SDL_UpdateTexture(texture_, nullptr, pixels_.Rgb().data(), Framebuffer::Width() * 3);
        Present();
    }

    void Present() {
        placement_ = DrawScreenFrame(renderer_, texture_);
        SDL_RenderPresent(renderer_);
    }

    // The screen point under the mouse, from the window's coordinates, which
    // a desktop that scales windows counts in other units than pixels.
    POINT ScreenPointOf(int x, int y) const {
        int windowWidth = 0, windowHeight = 0, width = 0, height = 0;
        SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        if (windowWidth > 0 && windowHeight > 0) {
            x = static_cast<int>(static_cast<long long>(x) * width / windowWidth);
            y = static_cast<int>(static_cast<long long>(y) * height / windowHeight);
        }
        return ScreenPointAt(placement_, x, y);
    }

    FrontEndContext& context_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SceneWatch watch_;
    Framebuffer pixels_;
    ScreenPlacement placement_;
    std::string title_;
    bool showing_ = false;
    bool stylusDown_ = false;
    int growthsRefused_ = 0; // the window's growths back undone since it last had its minimum
};

} // namespace

} // namespace handheld::display

bool HandheldRunFrontEnd(handheld::display::FrontEndContext& context) {
    handheld::display::DesktopWindow window(context);
    if (!window.Open())
        return false;
    window.Run();
    return true;
}
