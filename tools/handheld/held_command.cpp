// handheld held: what the process of a window holds of the handheld now.
#include "device_windows.h"
#include "commands.h"

namespace handheld::tool {

namespace {

int Run(const std::vector<std::string>& arguments) {
    // The arguments start after the command's own name, so the single one expected is TITLE. The
    // count is settled first because arguments[0] is read next.
    ExpectArgumentCount(arguments, 1);
    // With no further arguments the request is just the verb and the window's handle. The final
    // true prints the reply's body, and the exit code is passed on.
    return RequestOnWindow("held", arguments[0], {}, true);
}

} // namespace

const Command kHeldCommand = {
    "held",
    "say what a window's process holds of the handheld",
    "usage: handheld held TITLE\n"
    "    print what the process of the window holds now, one per line:\n"
    "    'holding THREAD WHAT' for each kernel handle and open registry key,\n"
    "    with the thread that made it ('holding 2 an event (handle 0x104)'), and\n"
    "    'power-queue drained|busy' for each queue it registered for power\n"
    "    notifications: drained when its reader has handled every record it was\n"
    "    given and waits for the next.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
