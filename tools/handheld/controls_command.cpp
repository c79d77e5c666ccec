// handheld controls: a window's controls and their state.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

// Both forms send a single request without further arguments and print the reply; the option only
// chooses between the "layout" and "controls" verbs.
int Run(const std::vector<std::string>& arguments) {
    if (arguments.size() == 2 && arguments[1] == "--layout")
        return RequestOnWindow("layout", arguments[0], {}, true);
    // Must follow the --layout test, or that option would be refused too. The rfind from position
    // 0 is a prefix test: "--foo" is named as unknown, while "foo" falls through to the count
    // check. The first argument is not tested, so a title may itself begin with "--".
    if (arguments.size() == 2 && arguments[1].rfind("--", 0) == 0)
        throw UsageError("unknown option '" + arguments[1] + "'");
    ExpectArgumentCount(arguments, 1);
    return RequestOnWindow("controls", arguments[0], {}, true);
}

} // namespace

const Command kControlsCommand = {
    "controls",
    "list a window's controls and their state",
    "usage: handheld controls TITLE [--layout]\n"
    "    print the window's controls in creation order, one per line:\n"
    "    'ID CLASS enabled|disabled shown|hidden [checked|unchecked] [pos=P range=MIN..MAX] "
    "[focused] \"TEXT\"'\n"
    "    (the check state for check boxes only, pos and range for trackbars only,\n"
    "    focused for the control that has the focus). With --layout, where each lies\n"
    "    instead, in the dialog units of the window's font, with its style bits:\n"
    "    'ID style=0x50010009 x=7 y=23 cx=142 cy=19' (an edge no dialog unit gives\n"
    "    is written in pixels: 'x=10px').\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
