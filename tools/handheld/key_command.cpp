// handheld key: a key press to a window's focused control.
#include "device_windows.h"
#include "commands.h"

#include <algorithm>
#include <iterator>

namespace handheld::tool {

namespace {

// The complete set of accepted names, in lowercase for the comparison in Run. The usage text below
// repeats them by hand, so a key added here has to be added there too.
const char* const kKeys[] = {"tab", "shift+tab", "space",  "enter",    "escape", "left", "right",
                             "up",  "down",      "pageup", "pagedown", "home",   "end"};

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 2);
    const std::string key = Lowercase(arguments[1]);
    // An unknown name stops here as a usage error, exit code 2, before any window is looked for.
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
        throw UsageError("unknown key '" + arguments[1] + "'");
    // Sends the lowercased name, so "TAB" reaches the window's process as "tab". The reply's text
    // is not printed.
    return RequestOnWindow("key", arguments[0], {key}, false);
}

} // namespace

const Command kKeyCommand = {
    "key",
    "press a key in a window",
    "usage: handheld key TITLE KEY\n"
    "    press and release KEY in the window, for its focused control, and return once\n"
    "    the program has handled it. KEY is one of tab, shift+tab, space, enter, escape,\n"
    "    left, right, up, down, pageup, pagedown, home, end, in any case (Tab, TAB).\n"
    "    'handheld controls' marks the control that has the focus.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
