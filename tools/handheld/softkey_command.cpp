// handheld softkey: press a soft key of a window's menu bar.
#include "device_windows.h"

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 2);
    if (arguments[1] != "left" && arguments[1] != "right")
        throw UsageError("say left or right");
    return RequestOnWindow("softkey", arguments[0], {arguments[1]}, false);
}

} // namespace

const Command kSoftkeyCommand = {
    "softkey",
    "press a soft key of a window's menu bar",
    "usage: handheld softkey TITLE left|right\n"
    "    press that soft key of the window's menu bar and return once the program has\n"
    "    handled it. Exit 1 when the window has no menu bar.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
