// handheld softkey: press a soft key of a window's menu bar.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1)
        return RequestOnWindow("softkey", arguments[0], {}, true);
    ExpectArgumentCount(arguments, 2);
    const std::string key = Lowercase(arguments[1]);
    if (key != "left" && key != "right")
        throw UsageError("say left or right");
    return RequestOnWindow("softkey", arguments[0], {key}, false);
}

} // namespace

const Command kSoftkeyCommand = {
    "softkey",
    "press a soft key of a window's menu bar, or list them",
    "usage: handheld softkey TITLE left|right\n"
    "       handheld softkey TITLE\n"
    "    press that soft key of the window's menu bar, a hardware key of the device,\n"
    "    and return once the program has handled it; left and right are taken in any\n"
    "    case. A key press is no tap: it runs its command whatever the stylus holds.\n"
    "    Without a side, print the keys, one per line: 'left 40003 \"Hide\"' (the side,\n"
    "    the command it sends, the label). Exit 1 when the window is hidden or has no\n"
    "    such key.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
