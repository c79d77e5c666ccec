// Ending the process at once, when it cannot end as it normally does (asked
// to end a second time, or not ended in the time it was given): what a
// emergency exit must not leave behind (the terminal's modes, a socket's file)
// is put right by hooks registered beforehand, and the process then ends by
// the signal that asked it to, so that its parent sees why.
#pragma once

namespace handheld {

// Each hook may run inside a signal handler, on any thread, while the rest of
// the process is stopped anywhere: it may only do what is safe there (write,
// close, unlink, tcsetattr; no locks, no allocation).
using EmergencyExitHook = void (*)();

// Registers a hook for the life of the process. A handful fit; false when
// they are full.
bool AddEmergencyExitHook(EmergencyExitHook hook);

// Runs the hooks once, in the order they were added. A second caller meanwhile
// waits a little for the first to finish. Safe in a signal handler.
void RunEmergencyExitHooks();

// Runs the hooks, then ends the process by `signal` as if it had not been
// caught. Safe in a signal handler.
[[noreturn]] void EndBySignal(int signal);

} // namespace handheld
