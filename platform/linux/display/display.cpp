#include "display/display.h"

#include "base/stderr_line.h"
#include "display/display_requests.h"
#include "display/front_ends.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <system_error>
#include <thread>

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

// Set once the terminal's module is loaded.
std::atomic<RestoreTerminal> restoreTerminal{nullptr};

void StopAtExit() {
    Running& running = TheDisplay();
    running.stop = true;
    {
        std::unique_lock<std::mutex> guard(running.lock);
        running.changed.wait_for(guard, kStopWithin, [&] { return running.finished; });
    }
    if (RestoreTerminal restore = restoreTerminal.load())
        restore();
}

// The folder this driver was loaded from, where its front ends' modules lie.
std::string DriverFolder() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&HandheldDisplayDriver), &info) || !info.dli_fname)
        return "";
    std::string path = info.dli_fname;
    return path.substr(0, path.rfind('/') + 1);
}

// The front end's module, loaded once; null, with why in `failure`, when it
// cannot be.
RunFrontEnd LoadFrontEnd(FrontEnd frontEnd, std::string& failure) {
    bool window = frontEnd == FrontEnd::Window;
    std::string path =
        DriverFolder() + (window ? "handheld_display_window.so" : "handheld_display_terminal.so");
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto run =
        module ? reinterpret_cast<RunFrontEnd>(dlsym(module, "HandheldRunFrontEnd")) : nullptr;
    if (!run) {
        failure = std::string(window ? "no desktop window" : "the terminal cannot be drawn on") +
                  " (" + (module ? "its module has no front end" : dlerror()) + ")";
        return nullptr;
    }
    if (!window)
        restoreTerminal =
            reinterpret_cast<RestoreTerminal>(dlsym(module, "HandheldRestoreTerminalNow"));
    return run;
}

void RunFrontEnds(std::vector<FrontEnd> tries, bool chosen) {
    Running& running = TheDisplay();
    FrontEndContext context{running.stop, running.input, ""};
    bool shown = false;
    for (FrontEnd frontEnd : tries) {
        if (frontEnd == FrontEnd::Headless)
            break;
        RunFrontEnd run = LoadFrontEnd(frontEnd, context.failure);
        if (run && run(context)) {
            shown = true;
            break;
        }
    }
    // The front end said why it cannot start. Chosen to be seen (named, or
    // the desktop display the environment names), the program is closed as
    // closing its window closes it, rather than run on unseen; left to the
    // environment, it runs on headless and says so.
    if (!shown && !running.stop) {
        std::string why =
            context.failure.empty() ? "no front end could be opened" : context.failure;
        if (chosen) {
            SayLine("%s; %s", why.c_str(), kClosedUnseen);
            NoteClosedUnseen();
            running.input.Close();
        } else {
            SayLine("nothing is shown: %s; %s", why.c_str(), kDriveHeadless);
        }
    }
    std::lock_guard<std::mutex> guard(running.lock);
    running.finished = true;
    running.changed.notify_all();
}

// The face gwes remembers, to be opened in place of asking fontconfig.
std::mutex faceLock;
std::optional<DialogFontFace> faceToUse;

bool FindDialogFont(DialogFontFace* found) {
    const DialogFont* font = TheDialogFont();
    if (!font)
        return false;
    *found = font->Face();
    return true;
}

void UseDialogFont(const DialogFontFace& face) {
    std::lock_guard<std::mutex> guard(faceLock);
    faceToUse = face;
}

void Start(const std::vector<FrontEnd>& tries, bool chosen) {
    static std::once_flag started;
    std::call_once(started, [&] {
        try {
            std::thread(RunFrontEnds, tries, chosen).detach();
        } catch (const std::system_error& error) {
            // Without its thread the screen is not shown; the program runs
            // on headless, as it does where nothing can be shown.
            SayLine("nothing is shown: cannot start the display (%s); %s", error.what(),
                    kDriveHeadless);
            return;
        }
        std::atexit(StopAtExit);
    });
}

const DisplayDriver kDriver = {kDisplayDriverVersion, FindDialogFont, UseDialogFont, Start,
                               AnswerDisplayRequest};

} // namespace

const DialogFont* TheDialogFont() {
    static const DialogFont* font = [] {
        std::unique_ptr<DialogFont> opened;
        {
            std::lock_guard<std::mutex> guard(faceLock);
            if (faceToUse)
                opened = DialogFont::OpenFace(faceToUse->file, faceToUse->index);
        }
        if (!opened)
            opened = DialogFont::Open();
        if (!opened)
            SayLine("fontconfig finds no font for the dialogs; the screen "
                    "shows no text");
        return opened.release(); // used by the display's thread until the process ends
    }();
    return font;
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

const handheld::display::DisplayDriver* HandheldDisplayDriver() {
    return &handheld::display::kDriver;
}
