// A thread of the handheld's own that starts beside the thread that makes it:
// on another processor, when the process may run on more than one. A new
// thread otherwise mostly starts on its maker's processor (virtual machines
// that pack their work onto few processors place it so), and the two then
// take turns there, where the one should run beside the other: the signal
// watcher checking the dialog font's record while the program reads its
// settings. Once started, it may run anywhere the process may.
#pragma once

#include <functional>
#include <pthread.h>

namespace handheld {

// Runs `body` on a new detached thread, which blocks the signals the calling
// thread blocks; its handle, for pthread_kill. Throws std::system_error when
// no thread can be started.
pthread_t StartThreadBeside(std::function<void()> body);

} // namespace handheld
