// handheld release: lift the stylus held down by 'handheld slide --hold'.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 1);
    return RequestOnWindow("release", arguments[0], {}, false);
}

} // namespace

const Command kReleaseCommand = {
    "release",
    "lift the stylus held down on a window",
    "usage: handheld release TITLE\n"
    "    lift the stylus where 'handheld slide ... --hold' left it down on the window,\n"
    "    and return once the program has handled it: the window that holds the stylus\n"
    "    takes the release, or, when none does, the window under it, if any. Exit 1\n"
    "    when the stylus is not down.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
