// The signals that ask a process to end (TERM, HUP, INT) are taken as the
// user closing the program's screen: the front window gets Escape
// (QueueClose) and the program ends as it ends on its own, saving what it
// saves. It is given 5 seconds, as the program gives its own watcher; a
// second request, or no end in that time, ends it at once: the emergency-exit
// hooks run (base/emergency_exit.h) and the process ends by the signal, so that
// its parent sees why. A second request is any such signal after the first,
// except the first one again within half a second: that is a second sender
// of the same request, as a closed terminal's two hangups are.
#pragma once

#include <functional>

namespace handheld::startup {

// Takes the signals, once: a thread of gwes's own waits for them, and runs
// `before` first (work that the program's start need not wait for; dropped
// unrun when the signals are taken already, or no thread can be started;
// a signal meanwhile ends the process at once, whatever the work is at).
// The calling thread, and every thread it starts from then on, keeps them
// blocked (as would a process it started: programs here start none). A
// signal the process was started to ignore (under nohup, or a background
// job's INT) stays ignored, and one the process handles itself stays its
// own. Until the process has a window, a signal ends it at once, as it
// would without the handheld. The program's start-up code calls it first
// thing, before the program starts any thread.
void CatchEndingSignals(std::function<void()> before);

// From now on a signal closes the front window; gwes runs it when the
// process creates its first top-level window (its first start, see
// gwes/other_processes.h), before the display starts (whose
// terminal library then leaves the signals alone). Takes them first when
// they are not taken yet (a process without the start-up code, a test's).
void EnsureEndingSignalsClose();

} // namespace handheld::startup
