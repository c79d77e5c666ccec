#include "display/display.h"

#include "display/display_requests.h"

#include "display/front_ends.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace handheld::display {

namespace {

// A front end gets this long at exit to put its window or the terminal away.
constexpr auto kStopWithin = std::chrono::seconds(3);

// Left to the end of the process: the display's thread may use it until then.
struct Running {
    std::atomic<bool> stop{false};
    InputQueue input;
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
};

Running& TheDisplay() {
    static Running* running = new Running;
    return *running;
}

void StopAtExit() {
    Running& running = TheDisplay();
    running.stop = true;
    {
        std::unique_lock<std::mutex> guard(running.lock);
        running.changed.wait_for(guard, kStopWithin, [&] { return running.finished; });
    }
    RestoreTerminalNow();
}

void RunFrontEnds(std::vector<FrontEnd> tries, bool chosen) {
    Running& running = TheDisplay();
    FrontEndContext context{running.stop, running.input, TheDialogFont(), chosen};
    for (FrontEnd frontEnd : tries) {
        if (frontEnd == FrontEnd::Window && RunWindowFrontEnd(context))
            break;
        if (frontEnd == FrontEnd::Terminal && RunTerminalFrontEnd(context))
            break;
        if (frontEnd == FrontEnd::Headless)
            break;
    }
    std::lock_guard<std::mutex> guard(running.lock);
    running.finished = true;
    running.changed.notify_all();
}

// The program's input and output are a terminal it has to itself: started
// in the background (`equaliser &`), reading the terminal would stop it.
bool OnTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

bool Named(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

std::vector<FrontEnd> FrontEndsToTry(const char* setting, bool desktop, bool terminal) {
    std::string chosen = setting ? setting : "";
    if (chosen == "window")
        return {FrontEnd::Window, FrontEnd::Headless};
    if (chosen == "terminal" && terminal)
        return {FrontEnd::Terminal, FrontEnd::Headless};
    if (chosen == "terminal" || chosen == "headless")
        return {FrontEnd::Headless};
    std::vector<FrontEnd> tries;
    if (desktop)
        tries.push_back(FrontEnd::Window);
    if (terminal)
        tries.push_back(FrontEnd::Terminal);
    tries.push_back(FrontEnd::Headless);
    return tries;
}

const DialogFont* TheDialogFont() {
    static const DialogFont* font = [] {
        std::unique_ptr<DialogFont> opened = DialogFont::Open();
        if (!opened)
            std::fprintf(stderr, "handheld: fontconfig finds no font for the dialogs; the screen "
                                 "shows no text\n");
        return opened.release(); // used by the display's thread until the process ends
    }();
    return font;
}

void EnsureDisplay() {
    static std::once_flag started;
    std::call_once(started, [] {
        AnswerDisplayRequests(); // screenshots work with any front end, none included
        if (const DialogFont* font = TheDialogFont())
            gwes::SetDialogBaseUnits(font->BaseUnits());
        const char* setting = std::getenv("HANDHELD_DISPLAY");
        bool terminal = OnTerminal();
        std::vector<FrontEnd> tries =
            FrontEndsToTry(setting, Named("DISPLAY") || Named("WAYLAND_DISPLAY"), terminal);
        std::string chosen = setting ? setting : "";
        if (!chosen.empty() && chosen != "window" && chosen != "terminal" && chosen != "headless")
            std::fprintf(stderr,
                         "handheld: HANDHELD_DISPLAY is window, terminal or headless, not '%s'; "
                         "choosing as if unset\n",
                         chosen.c_str());
        if (chosen == "terminal" && !terminal)
            std::fprintf(stderr, "handheld: HANDHELD_DISPLAY=terminal, but the program's input "
                                 "and output are no terminal in the foreground; nothing is "
                                 "shown\n");
        if (tries.front() == FrontEnd::Headless)
            return;
        std::atexit(StopAtExit);
        bool named = chosen == "window" || chosen == "terminal";
        std::thread(RunFrontEnds, tries, named).detach();
    });
}

std::optional<Scene> SceneWatch::Next(bool force) {
    // Read before gathering: a change made meanwhile counts for the next time.
    unsigned long generation = gwes::ScreenGeneration();
    if (seen_ && !force && generation == generation_)
        return std::nullopt;
    std::optional<Scene> scene = GatherScene(250);
    if (scene) {
        seen_ = true;
        generation_ = generation;
    }
    return scene;
}

} // namespace handheld::display
