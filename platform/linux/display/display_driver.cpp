// Loading the display driver: by its path, built into gwes (HANDHELD_DISPLAY_DRIVER
// in the environment names another, for tests), once, when the first
// top-level window needs a screen or the first of the display's requests
// arrives. The driver reaches gwes through the program's own exported
// functions, as any service above gwes calls them.
#include "display/display_driver.h"

#include "base/stderr_line.h"
#include "display/dialog_font_cache.h"
#include "display/dialog_font_check.h"
#include "gwes/other_processes.h"
#include "remote/window_requests.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace handheld::display {

using gwes::FirstWindowStage;
using gwes::SetDialogBaseUnits;
using gwes::StartWithFirstWindow;

namespace {

// What the last measurement on this device left, read before the driver is
// loaded; set once, before anything reads it.
std::optional<DialogFontFace> remembered;

bool Named(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The program's input and output are a terminal it has to itself: started
// in the background (`equaliser &`), reading the terminal would stop it.
bool OnTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

const DisplayDriver* Load() {
    const char* path = std::getenv("HANDHELD_DISPLAY_DRIVER");
    if (!path || !*path)
        path = HANDHELD_DISPLAY_DRIVER_PATH;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const char* why = library ? nullptr : dlerror();
    auto entry = library
                     ? reinterpret_cast<DisplayDriverEntry>(dlsym(library, kDisplayDriverEntryName))
                     : nullptr;
    const DisplayDriver* driver = entry ? entry() : nullptr;
    if (library && !driver)
        why = "it offers no display driver";
    else if (driver && driver->version != kDisplayDriverVersion)
        why = "it is a display driver of another version";
    if (why) {
        SayLine("the display driver %s cannot be loaded (%s); nothing is shown, "
                "and dialogs keep the default base units",
                path, why);
        return nullptr;
    }
    return driver;
}

// Finding the font runs fontconfig, which takes more stack than a small one
// (ulimit -s 64) leaves the thread making the first window: it runs on a
// thread whose stack is of a known size, and on the caller's only when no
// thread can be had.
bool FindDialogFontOnKnownStack(const DisplayDriver* driver, DialogFontFace* found) {
    constexpr std::size_t kFontStackBytes = 8 << 20;
    struct Call {
        const DisplayDriver* driver;
        DialogFontFace* found;
        bool result = false;
    } call{driver, found};
    pthread_attr_t attributes;
    pthread_t thread;
    const bool initialised = pthread_attr_init(&attributes) == 0;
    const bool started = initialised &&
                         pthread_attr_setstacksize(&attributes, kFontStackBytes) == 0 &&
                         pthread_create(
                             &thread, &attributes,
                             [](void* argument) -> void* {
                                 Call* c = static_cast<Call*>(argument);
                                 c->result = c->driver->findDialogFont(c->found);
                                 return nullptr;
                             },
                             &call) == 0;
    if (initialised)
        pthread_attr_destroy(&attributes);
    if (!started)
        return driver->findDialogFont(found);
    pthread_join(thread, nullptr);
    return call.result;
}

// The driver, loaded once, with the dialog font it draws with: the one
// remembered, or the one it finds now, which is then remembered.
const DisplayDriver* Driver() {
    static const DisplayDriver* driver = [] {
        const DisplayDriver* loaded = Load();
        if (!loaded)
            return loaded;
        DialogFontFace found;
        if (remembered) {
            loaded->useDialogFont(*remembered);
        } else if (FindDialogFontOnKnownStack(loaded, &found)) {
            if (SetDialogBaseUnits(found.units)) {
                if (std::optional<std::filesystem::path> file = DialogFontCacheFile())
                    WriteDialogFontCache(*file, found);
            } else {
                // A broken font file, say: laid out in such units, the
                // panel would leave the screen, or collapse.
                SayLine("the dialog font %s measures %d x %d base units, which "
                        "no 8-point font has; dialogs keep the default base units",
                        found.file.c_str(), found.units.x, found.units.y);
            }
        }
        return loaded;
    }();
    return driver;
}

remote::Reply AnswerThroughDriver(const remote::Request& request) {
    const DisplayDriver* driver = Driver();
    if (!driver)
        return {1, "this process has no display driver"};
    return driver->answer(request);
}

} // namespace

FrontEndChoice ChooseFrontEnd(const char* setting, bool desktop, bool terminal) {
    std::string name = setting ? setting : "";
    FrontEndChoice choice;
    choice.chosen = name == "window" || name == "terminal";
    if (name == "window" && !desktop)
        choice.error = "HANDHELD_DISPLAY=window, but no desktop display is named (DISPLAY and "
                       "WAYLAND_DISPLAY are unset); choose HANDHELD_DISPLAY=terminal or headless";
    else if (name == "terminal" && !terminal)
        choice.error = "HANDHELD_DISPLAY=terminal, but the program's input and output are not a "
                       "terminal it runs on in the foreground; choose HANDHELD_DISPLAY=window or "
                       "headless";
    else if (!name.empty() && !choice.chosen && name != "headless")
        choice.error = "HANDHELD_DISPLAY is window, terminal or headless, not '" + name + "'";
    if (!choice.error.empty() || name == "headless") {
        choice.chosen = false;
    } else if (name == "window") {
        choice.tries.push_back(FrontEnd::Window);
    } else if (name == "terminal") {
        choice.tries.push_back(FrontEnd::Terminal);
    } else if (desktop) {
        // The environment names the desktop to show the program on: a
        // window there is the choice, as if named, and one that cannot be
        // opened after all closes the program rather than leave it unseen.
        choice.tries.push_back(FrontEnd::Window);
        choice.chosen = true;
    } else {
        if (terminal)
            choice.tries.push_back(FrontEnd::Terminal);
        if (choice.tries.empty())
            choice.notice = std::string("nothing is shown: there is no desktop display and no "
                                        "terminal in the foreground; ") +
                            kDriveHeadless;
    }
    choice.tries.push_back(FrontEnd::Headless);
    return choice;
}

const FrontEndChoice& TheFrontEndChoice() {
    static const FrontEndChoice choice = ChooseFrontEnd(
        std::getenv("HANDHELD_DISPLAY"),
        Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("SDL_VIDEODRIVER"), OnTerminal());
    return choice;
}

bool CheckFrontEndChoice() {
    static std::once_flag said;
    const FrontEndChoice& choice = TheFrontEndChoice();
    if (!choice.error.empty())
        std::call_once(said, [&] { SayLine("%s", choice.error.c_str()); });
    return choice.error.empty();
}

namespace {

std::atomic<bool> closedUnseen{false};

} // namespace

void NoteClosedUnseen() {
    closedUnseen = true;
}

bool ClosedUnseen() {
    return closedUnseen;
}

void EnsureDisplay() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Screenshots work with any front end, none included.
        for (const char* verb : kDisplayVerbs)
            AnswerVerb(verb, AnswerThroughDriver);
        const FrontEndChoice& choice = TheFrontEndChoice();
        if (CheckFrontEndChoice() && !choice.notice.empty())
            SayLine("%s", choice.notice.c_str());
        const std::vector<FrontEnd>& tries = choice.tries;

        remembered = RememberedDialogFont();
        if (remembered)
            SetDialogBaseUnits(remembered->units);
        // Headless, only a font to measure needs the driver.
        if (tries.front() == FrontEnd::Headless && remembered)
            return;
        const DisplayDriver* driver = Driver();
        if (driver && tries.front() != FrontEnd::Headless)
            driver->start(tries, choice.chosen);
    });
}

namespace {

const bool kShownFromFirstWindow =
    (StartWithFirstWindow(FirstWindowStage::Screen, EnsureDisplay), true);

} // namespace

} // namespace handheld::display
