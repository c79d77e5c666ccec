// Loading the display driver: by its path, built into gwes (HANDHELD_DISPLAY_DRIVER
// in the environment names another, for tests), once, when the first
// top-level window needs a screen or the first of the display's requests
// arrives. The driver reaches gwes through the program's own exported
// functions, as any service above gwes calls them.
#include "gwes/display_driver.h"

#include "gwes/dialog_font_cache.h"
#include "gwes/window_requests.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace handheld::gwes {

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
        std::fprintf(stderr,
                     "handheld: the display driver %s cannot be loaded (%s); nothing is shown, "
                     "and dialogs keep the default base units\n",
                     path, why);
        return nullptr;
    }
    return driver;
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
        } else if (loaded->findDialogFont(&found)) {
            SetDialogBaseUnits(found.units);
            if (std::optional<std::filesystem::path> file = DialogFontCacheFile())
                WriteDialogFontCache(*file, found);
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

void EnsureDisplay() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Screenshots work with any front end, none included.
        for (const char* verb : kDisplayVerbs)
            AnswerVerb(verb, AnswerThroughDriver);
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

        if (std::optional<std::filesystem::path> file = DialogFontCacheFile())
            remembered = ReadDialogFontCache(*file);
        if (remembered)
            SetDialogBaseUnits(remembered->units);
        // Headless, only a font to measure needs the driver.
        if (tries.front() == FrontEnd::Headless && remembered)
            return;
        const DisplayDriver* driver = Driver();
        if (driver && tries.front() != FrontEnd::Headless)
            driver->start(tries, chosen == "window" || chosen == "terminal");
    });
}

} // namespace handheld::gwes
