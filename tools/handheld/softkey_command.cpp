// handheld softkey: press a soft key of a window's menu bar.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 2);
    // Lowercased before the check, so that "LEFT" and "Left" both pass and the request carries
    // "left" for either.
    const std::string key = Lowercase(arguments[1]);
    // The request below passes the key on as it stands, so this check is what limits it to the two
    // words; "middle" ends here as a usage error.
    if (key != "left" && key != "right")
        throw UsageError("say left or right");
    return RequestOnWindow("softkey", arguments[0], {key}, false);
}

} // namespace

const Command kSoftkeyCommand = {
    "softkey",
    "press a soft key of a window's menu bar",
    "usage: handheld softkey TITLE left|right\n"
    "    press that soft key of the window's menu bar and return once the program has\n"
    "    handled it; left and right are taken in any case. Exit 1 when the window has\n"
    "    no menu bar.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
