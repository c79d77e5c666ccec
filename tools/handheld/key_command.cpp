// handheld key: a key press to a window's focused control.
#include "device_windows.h"

#include <algorithm>
#include <iterator>

namespace handheld::tool {

namespace {

const char* const kKeys[] = {"tab", "shift+tab", "space",  "enter",    "escape", "left", "right",
                             "up",  "down",      "pageup", "pagedown", "home",   "end"};

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 2);
    const std::string& key = arguments[1];
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
        throw UsageError("unknown key '" + key + "'");
    return RequestOnWindow("key", arguments[0], {key}, false);
}

} // namespace

const Command kKeyCommand = {
    "key",
    "press a key in a window",
    "usage: handheld key TITLE KEY\n"
    "    press and release KEY in the window, for its focused control, and return once\n"
    "    the program has handled it. KEY is one of tab, shift+tab, space, enter, escape,\n"
    "    left, right, up, down, pageup, pagedown, home, end.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
