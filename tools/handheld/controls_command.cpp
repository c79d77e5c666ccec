// handheld controls: a window's controls and their state.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

// Sends only the title, with no further arguments. The final true prints the reply's text on
// stdout as the window's process wrote it, with a newline added if the last one is missing.
int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 1);
    return RequestOnWindow("controls", arguments[0], {}, true);
}

} // namespace

// Being const, it is visible to commands.cpp only through the extern declaration in commands.h.
const Command kControlsCommand = {
    "controls",
    "list a window's controls and their state",
    "usage: handheld controls TITLE\n"
    "    print the window's controls in creation order, one a line:\n"
    "    'ID CLASS enabled|disabled shown|hidden [checked|unchecked] [pos=P range=MIN..MAX] "
    "[focused] \"TEXT\"'\n"
    "    (the check state for check boxes only, pos and range for trackbars only,\n"
    "    focused for the control that has the focus).\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
