// handheld power: suspend and resume the device, or send the programs one
// power broadcast of any kind. Each returns once the broadcasts are in the
// subscribers' queues.
#include "commands.h"
#include "which_device.h"

#include "base/text.h"
#include "power/power_manager.h"

#include <pm.h>

#include <cstdio>

namespace handheld::tool {

namespace {

// The two names match in lowercase only; any other text, "Resume" included, goes to ParseNumber,
// whose limit lets a kind use all 32 bits of the DWORD.
DWORD ParseKind(const std::string& text) {
    if (text == "transition")
        return PBT_TRANSITION;
    if (text == "resume")
        return PBT_RESUME;
    return ParseNumber(text, 0xFFFFFFFF, "KIND");
}

// arguments[0] is the word "notify" itself, so three arguments mean no STATE and four mean one.
// KIND, FLAGS and STATE are all parsed before DeviceToChange is called, so that a usage error
// found here comes before any dealing with the device.
int Notify(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3 && arguments.size() != 4)
        throw UsageError("wrong number of arguments");
    DWORD kind = ParseKind(arguments[1]);
    DWORD flags = ParseNumber(arguments[2], 0xFFFFFFFF, "FLAGS");
    std::wstring state = arguments.size() == 4 ? Utf8ToWide(arguments[3]) : std::wstring();
    // The limit counts the wide characters left after conversion, not the UTF-8 bytes typed: a
    // letter that takes two bytes in UTF-8 counts once.
    if (state.size() > power::kMaxStateNameLength)
        throw UsageError("STATE is longer than " + std::to_string(power::kMaxStateNameLength) +
                         " characters");
    DeviceToChange("power");
    std::size_t taken = power::Broadcast(kind, flags, state);
    // A broadcast that no queue took still exits 0 and prints "taken by 0 queues"; a script has to
    // read the count to notice.
    std::printf("taken by %zu %s\n", taken, taken == 1 ? "queue" : "queues");
    return kExitOk;
}

int Run(const std::vector<std::string>& arguments) {
    // Asking for the state changes nothing, so this path goes through ExpectDevice where the
    // others use DeviceToChange.
    if (arguments.empty()) {
        ExpectDevice();
        std::puts(power::CurrentDeviceState() == power::DeviceState::Suspended ? "suspended"
                                                                               : "on");
        return kExitOk;
    }
    const std::string& action = arguments[0];
    // This has to come before the count check below, which would turn away the extra arguments
    // that notify takes.
    if (action == "notify")
        return Notify(arguments);
    ExpectArgumentCount(arguments, 1);
    if (action != "suspend" && action != "resume")
        throw UsageError("unknown action '" + action + "'");
    // Only the two known actions get this far, so the else below can mean resume without a further
    // test.
    DeviceToChange("power");
    if (action == "suspend")
        power::Suspend();
    else
        power::Resume();
    return kExitOk;
}

} // namespace

const Command kPowerCommand = {
    "power",
    "suspend or resume the device, or send the programs a power broadcast",
    "usage: handheld power                  print on or suspended\n"
    "       handheld power suspend          broadcast a transition to \"suspend\"\n"
    "                                       (POWER_STATE_SUSPEND), then cut the codec's\n"
    "                                       power: its registers go back to their\n"
    "                                       power-on values, with nothing on the trace\n"
    "       handheld power resume           power the codec (at its power-on values),\n"
    "                                       then broadcast a resume and a transition to\n"
    "                                       \"on\", both with POWER_STATE_ON\n"
    "       handheld power notify KIND FLAGS [STATE]\n"
    "                                       one broadcast; prints how many queues took it\n"
    "KIND is transition, resume or a number (PBT_...); FLAGS a number (POWER_STATE_ON is\n"
    "0x00010000); numbers in hex with 0x or in decimal. STATE is the state's name, at\n"
    "most 130 characters (the device's largest record, 536 bytes), empty when left out.\n"
    "Each returns once the broadcasts are in the queues of the programs that asked for\n"
    "them; a full queue drops a broadcast, and so does one too small for it.\n",
    Run,
};

} // namespace handheld::tool
