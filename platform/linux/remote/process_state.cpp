#include "remote/process_state.h"

#include "base/open_resources.h"
#include "power/power_manager.h"

#include <string>

namespace handheld::remote {

Reply AnswerHeld(const Request&) {
    std::string lines;
    for (const OpenResource& holding : OpenResources())
        lines += "holding " + std::to_string(holding.thread) + " " + holding.what + "\n";
    for (bool drained : power::NotificationQueuesDrained())
        lines += std::string("power-queue ") + (drained ? "drained" : "busy") + "\n";
    return {0, lines};
}

} // namespace handheld::remote
