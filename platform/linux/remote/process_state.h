// The "held" request: what this process holds of the handheld's services
// now (base/open_resources.h), and whether each queue it registered for power
// notifications is drained, its reader waiting for the next record. Another
// process (`handheld held`, a test that must know when a program's watcher
// has handled what it was sent) asks it through the window server. Lines:
//   holding THREAD WHAT            ("holding 2 an event (handle 0x104)")
//   power-queue drained|busy       (busy: a record waits, or is being handled)
#pragma once

#include "remote/request.h"

namespace handheld::remote {

// {"held"}, or {"held", WINDOW} for the process of one of its windows.
Reply AnswerHeld(const Request& request);

} // namespace handheld::remote
