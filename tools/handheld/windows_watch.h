// What `handheld wait` sleeps on: the device's windows folder, whose sockets
// come and go with the processes that serve windows and whose times those
// processes touch when their top-level windows change, and the processes last
// seen with windows, whose end is a change too (pidfds).
//
// The folders are watched with directory notification (fcntl F_NOTIFY), its
// signal read through a signalfd, rather than with inotify: the kernel makes
// the process that closes an inotify descriptor holding a watch wait for
// every processor to pass a quiescent point, some 5 to 25 ms, and a wait's
// caller would wait that long for its end after every wait that watched. A
// directory's notification ends with its descriptor at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <sys/types.h>
#include <vector>

namespace handheld::tool {

class WindowsWatch {
  public:
    // Watches nothing until Begin: a wait whose window is there at its first
    // look never needs a watch.
    WindowsWatch() = default;
    ~WindowsWatch();
    WindowsWatch(const WindowsWatch&) = delete;
    WindowsWatch& operator=(const WindowsWatch&) = delete;

    // Watches the device's windows folder from now on, so that nothing that
    // changes after this and before a Wait is missed; the caller looks again
    // after it, for what changed before. Nothing is made: while the folder
    // does not exist (no process of the device has served windows yet), the
    // device directory is watched for it to come, and the first Wait that
    // finds it begins watching it and returns at once, a change, since what
    // came before was not seen. While the device directory does not exist
    // either, or where notification cannot be had (the kernel has none, say),
    // a Wait lasts at most kFallbackPoll and counts as a change: the caller
    // looks again that often. The folder that holds the device directory is
    // watched too, so that a device directory removed, renamed or replaced
    // while it is watched (rm -rf, or mv and a copy put back) is a change:
    // the watch then follows what the path leads to. The signals the notification uses are blocked
    // for as long as the watch lives, so the calling thread must be the
    // process's only one.
    void Begin();
    bool Begun() const { return begun_; }

    // Returns once the folder has changed since the last call (or since the
    // watch began) or one of `processes` has ended, true; or once `longest`
    // has passed with neither, false.
    bool Wait(const std::vector<pid_t>& processes, std::chrono::milliseconds longest);

    static constexpr std::chrono::milliseconds kFallbackPoll{25};

  private:
    // A folder whose changes raise the watch's signal, for as long as the
    // folder there is the one that was opened.
    struct WatchedFolder {
        int fd = -1;
        std::filesystem::path path;
        dev_t device = 0;
        ino_t inode = 0;
        bool Watched() const { return fd >= 0; }
    };
    bool Watch(WatchedFolder& folder, const std::optional<std::filesystem::path>& path,
               unsigned long changes);
    // False (and unwatched) once the folder has gone from its path.
    static bool StillThere(WatchedFolder& folder);
    static void Unwatch(WatchedFolder& folder);
    // Whether the windows folder is watched, beginning to watch it (and the
    // device directory) if it has come.
    bool BeginWatching();
    // Takes the signals raised so far: whether there were any, and whether
    // all of them came from the device directory's own folder.
    struct Drained {
        bool any = false;
        bool onlyAbove = true;
    };
    Drained DrainSignals();

    bool begun_ = false;
    int signals_ = -1; // a signalfd for the notification's signals
    sigset_t previousMask_;
    WatchedFolder windows_;
    // While the windows folder is not there yet, or is removed, its coming
    // is told here.
    WatchedFolder device_;
    // The folder the device directory is in, whose other entries' changes
    // (a /tmp, say) wake nobody: only the device directory's going or coming.
    WatchedFolder above_;
};

} // namespace handheld::tool
