// handheld slide: drag a trackbar's thumb to a position.
#include "device_windows.h"
#include "commands.h"

#include <cstdint>

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& given) {
    std::vector<std::string> arguments = given;
    const bool hold = !arguments.empty() && arguments.back() == "--hold";
    if (hold)
        arguments.pop_back();
    ExpectArgumentCount(arguments, 3);
    std::string id = ParseControlId(arguments[1]);
    std::string position = arguments[2];
    if (position != "past-min" && position != "past-max")
        position = std::to_string(ParseSigned(position, INT32_MIN, INT32_MAX, "POS"));
    std::vector<std::string> request = {id, position};
    if (hold)
        request.push_back("hold");
    return RequestOnWindow("slide", arguments[0], request, false);
}

} // namespace

const Command kSlideCommand = {
    "slide",
    "drag a trackbar's thumb to a position",
    "usage: handheld slide TITLE ID POS [--hold]\n"
    "    press the thumb of the trackbar ID of the window, move it to position POS and\n"
    "    release it; return once the program has handled the moves. POS past-min or\n"
    "    past-max moves it past the trackbar's left or right end instead, as far as\n"
    "    the screen goes. With --hold the stylus stays down on the thumb, as a finger\n"
    "    that has not let go, until 'handheld release'.\n"
    "    Exit 1 when the control is no trackbar or takes no input, or the stylus is\n"
    "    held down on another control; exit 2 when POS is outside the trackbar's\n"
    "    range.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
