// What `handheld wait` sleeps on: the device's windows folder, whose sockets
// come and go with the processes that serve windows and whose times those
// processes touch when their top-level windows change (inotify), and the
// processes last seen with windows, whose end is a change too (pidfds).
#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

namespace handheld::tool {

class WindowsWatch {
  public:
    // Watches nothing until Begin: a wait whose window is there at its first
    // look never needs a watch, and making one (and above all closing its
    // inotify descriptor, which the kernel makes slow) would cost that look
    // many times over.
    WindowsWatch() = default;
    ~WindowsWatch();
    WindowsWatch(const WindowsWatch&) = delete;
    WindowsWatch& operator=(const WindowsWatch&) = delete;

    // Watches the device's windows folder from now on, so that nothing that
    // changes after this and before a Wait is missed; the caller looks again
    // after it, for what changed before. Nothing is made: while
    // the folder does not exist (the device is new, or not there yet), a
    // Wait lasts at most kFallbackPoll and counts as a change, and the first
    // Wait that finds the folder begins watching it and returns at once, a
    // change, since what came before was not seen. So does it where inotify
    // cannot be had (the user's watches are all taken, say): the caller
    // looks again that often.
    void Begin();
    bool Begun() const { return begun_; }

    // Returns once the folder has changed since the last call (or since the
    // watch began) or one of `processes` has ended, true; or once `longest`
    // has passed with neither, false.
    bool Wait(const std::vector<pid_t>& processes, std::chrono::milliseconds longest);

    static constexpr std::chrono::milliseconds kFallbackPoll{25};

  private:
    // Whether the folder is watched, beginning to watch it if it has come.
    bool BeginWatching();

    bool begun_ = false;
    int inotify_ = -1;
    bool watching_ = false;
};

} // namespace handheld::tool
