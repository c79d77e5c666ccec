// handheld slide: drag a trackbar's thumb to a position.
#include "device_windows.h"
#include "commands.h"

#include <cstdint>

namespace handheld::tool {

namespace {

// The arguments are parsed before the request is made, so a position that does not parse never
// reaches the window's process.
int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 3);
    std::string id = ParseControlId(arguments[1]);
    // The two words are tried before the number, since ParseSigned takes numbers. They are
    // compared exactly, unlike softkey's words, so "Past-Min" goes on to be parsed as a number.
    if (arguments[2] == "past-min" || arguments[2] == "past-max")
        return RequestOnWindow("slide", arguments[0], {id, arguments[2]}, false);
    // Any signed 32-bit position passes, and to_string then gives the request one decimal spelling
    // of it.
    std::int64_t position = ParseSigned(arguments[2], INT32_MIN, INT32_MAX, "POS");
    return RequestOnWindow("slide", arguments[0], {id, std::to_string(position)}, false);
}

} // namespace

const Command kSlideCommand = {
    "slide",
    "drag a trackbar's thumb to a position",
    "usage: handheld slide TITLE ID POS\n"
    "    press the thumb of the trackbar ID of the window, move it to position POS and\n"
    "    release it; return once the program has handled the moves. POS past-min or\n"
    "    past-max moves it past the trackbar's left or right end instead, as far as\n"
    "    the screen goes.\n"
    "    Exit 1 when the control is no trackbar or takes no input.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
