// The "held" request: what this process holds of the handheld's services
// now (base/holdings.h), and whether each queue it registered for power
// notifications is drained, its reader waiting for the next record. Another
// process (`handheld held`, a test that must know when a program's watcher
// has handled what it was sent) asks it through the window server. Lines:
//   holding THREAD WHAT            ("holding 2 an event (handle 0x104)")
//   power-queue drained|busy       (busy: a record waits, or is being handled)
#include "base/holdings.h"
#include "remote/window_requests.h"
#include "power/power_manager.h"

#include <string>

namespace handheld::gwes {

namespace {

remote::Reply AnswerHeld(const remote::Request& request) {
    // {"held"}, or {"held", WINDOW} for the process of one of its windows.
    if (request.size() > 2)
        return {1, "held takes at most a window"};
    std::string lines;
    for (const Holding& holding : Holdings())
        lines += "holding " + std::to_string(holding.thread) + " " + holding.what + "\n";
    for (bool drained : power::NotificationQueuesDrained())
        lines += std::string("power-queue ") + (drained ? "drained" : "busy") + "\n";
    return {0, lines};
}

const bool kAnswersHeld = (AnswerVerb("held", AnswerHeld), true);

} // namespace

} // namespace handheld::gwes
