// handheld power: suspend and resume the device, or send the programs one
// power broadcast of any kind. Each returns once every process that took a
// broadcast has handled it (its queues drained), or says which did not
// within the limit.
#include "commands.h"
#include "which_device.h"

#include "base/text.h"
#include "power/power_manager.h"

#include <pm.h>

#include <chrono>
#include <cstdio>

namespace handheld::tool {

namespace {

// Until the processes that took the broadcasts have handled them; exit 1,
// naming each, when one has not within the limit.
static_assert(power::kHandledLimit == std::chrono::seconds(5), "the help says 5 s");

// Waits for the processes in takers and names each that AwaitHandled gives back as still busy. The
// action serves only to word the message.
int AwaitTakers(const std::string& action, const std::vector<pid_t>& takers) {
    std::vector<pid_t> busy = power::AwaitHandled(takers);
    for (pid_t process : busy)
        std::fprintf(
            stderr, "handheld power %s: process %d has not handled the broadcast within %lld s\n",
            action.c_str(), static_cast<int>(process),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(power::kHandledLimit).count()));
    return busy.empty() ? kExitOk : kExitFailure;
}

// The two words are matched exactly, in lower case; any other text is read as a number, with
// DWORD's largest value as the limit.
DWORD ParseKind(const std::string& text) {
    if (text == "transition")
        return PBT_TRANSITION;
    if (text == "resume")
        return PBT_RESUME;
    return ParseNumber(text, 0xFFFFFFFF, "KIND");
}

int Notify(const std::vector<std::string>& arguments) {
    // The action itself counts: "notify KIND FLAGS" is three arguments, and STATE makes four.
    if (arguments.size() != 3 && arguments.size() != 4)
        throw UsageError("wrong number of arguments");
    DWORD kind = ParseKind(arguments[1]);
    DWORD flags = ParseNumber(arguments[2], 0xFFFFFFFF, "FLAGS");
    std::wstring state = arguments.size() == 4 ? Utf8ToWide(arguments[3]) : std::wstring();
    // Measured after conversion, so the limit counts wide characters and not UTF-8 bytes: an
    // accented letter of two bytes counts once.
    if (state.size() > power::kMaxStateNameLength)
        throw UsageError("STATE is longer than " + std::to_string(power::kMaxStateNameLength) +
                         " characters");
    // Reached only when every argument has been accepted, so a mistake on the command line ends
    // the command before the device is touched.
    DeviceToChange("power");
    power::Delivery delivery = power::Deliver(kind, flags, state);
    // This counts queues, whereas the takers waited for below are processes.
    std::printf("taken by %zu %s\n", delivery.taken, delivery.taken == 1 ? "queue" : "queues");
    // Pushed out before the wait, which can last seconds; a piped stdout would otherwise hold the
    // count back until the end.
    std::fflush(stdout);
    return AwaitTakers("notify", delivery.takers);
}

int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        // Printing the state only looks, so this path does not go through DeviceToChange as the
        // others do.
        ExpectDevice();
        std::puts(power::CurrentDeviceState() == power::DeviceState::Suspended ? "suspended"
                                                                               : "on");
        return kExitOk;
    }
    const std::string& action = arguments[0];
    // Handled before the count check below, since notify alone takes further arguments.
    if (action == "notify")
        return Notify(arguments);
    ExpectArgumentCount(arguments, 1);
    // Checked before the device is touched; it also lets the choice below treat whatever is not
    // "suspend" as "resume".
    if (action != "suspend" && action != "resume")
        throw UsageError("unknown action '" + action + "'");
    DeviceToChange("power");
    // Suspend and Resume both return the processes that took their broadcasts, so one wait and one
    // exit code serve either.
    return AwaitTakers(action, action == "suspend" ? power::Suspend() : power::Resume());
}

} // namespace

// The static_assert above ties the 5 s in this text to power::kHandledLimit: changing the limit
// stops the build until both are brought into line.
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
    "A full queue drops a broadcast, and so does one too small for it. Each returns\n"
    "once every program whose queues took a broadcast has handled all they hold (as\n"
    "'handheld held' says: power-queue drained); one that has not within 5 s is named\n"
    "on stderr, and the exit status is 1.\n",
    Run,
};

} // namespace handheld::tool
