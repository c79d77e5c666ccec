// handheld click: a tap on one of a window's controls.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

// Takes the window's title first and the control's ID second. The final false drops the reply's
// text, so a click that worked prints nothing and shows only in the exit code.
int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 2);
    // The ID goes out in its signed decimal form, so 0xffff and -1 name the same control.
    std::string id = ParseControlId(arguments[1]);
    return RequestOnWindow("click", arguments[0], {id}, false);
}

} // namespace

const Command kClickCommand = {
    "click",
    "tap a window's control",
    "usage: handheld click TITLE ID\n"
    "    tap the centre of the control ID of the window, and return once the program\n"
    "    has handled what the tap caused. ID is -32768..65535 or 0x0000..0xffff.\n"
    "    Exit 1 when the control does not exist or takes no input (disabled, hidden,\n"
    "    or behind another window).\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
