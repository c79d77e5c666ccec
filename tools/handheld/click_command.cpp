// handheld click: a tap on one of a window's controls.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

// Checks the ID and the place before the window is asked for anything, so a typing mistake never
// reaches the program. The title goes on as typed, and RequestOnWindow matches it exactly.
int Run(const std::vector<std::string>& arguments) {
    // Any count but three must be two or this throws, so the indexes below are in range.
    if (arguments.size() != 3)
        ExpectArgumentCount(arguments, 2);
    // The ID travels as signed decimal whatever way it was typed: 65534 and 0xfffe both become
    // "-2".
    std::vector<std::string> request = {ParseControlId(arguments[1])};
    if (arguments.size() == 3) {
        const std::string where = Lowercase(arguments[2]);
        if (where != "thumb" && where != "left-of-thumb" && where != "right-of-thumb")
            throw UsageError("a trackbar is clicked on its thumb, left-of-thumb or "
                             "right-of-thumb, not '" +
                             arguments[2] + "'");
        request.push_back(where);
    }
    // The false keeps the reply's body off stdout, so a successful click prints nothing.
    return RequestOnWindow("click", arguments[0], request, false);
}

} // namespace

const Command kClickCommand = {
    "click",
    "tap a window's control",
    "usage: handheld click TITLE ID [thumb|left-of-thumb|right-of-thumb]\n"
    "    tap the centre of the control ID of the window, and return once the program\n"
    "    has handled what the tap caused. ID is -32768..65535 or 0x0000..0xffff. On a\n"
    "    trackbar, tap its thumb (a press and a release that do not move it), or its\n"
    "    channel halfway between the thumb and the left or right end (a page).\n"
    "    Exit 1 when the control does not exist or takes no input (disabled, hidden,\n"
    "    behind another window), or the stylus is held down on another "
    "control.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
