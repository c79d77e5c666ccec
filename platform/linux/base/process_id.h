// This process's id without a system call: getpid is one, and gwes asks it
// on every message to tell its own windows from other processes'. Asked
// once and kept; a forked child asks again.
#pragma once

#include <sys/types.h>

namespace handheld {

pid_t CurrentProcessId();

} // namespace handheld
