#include "windows_watch.h"

#include "base/device_directory.h"
#include "remote/window_sockets.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace handheld::tool {

namespace {

// A descriptor that becomes readable when the process ends; -1 when it has
// ended already (or the kernel has no pidfds: then only the folder and the
// time limit wake the wait).
int ProcessDescriptor(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// The signal a folder's change raises, and the one the kernel raises instead
// when too many of those are queued: either is a change.
sigset_t NotificationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGRTMIN);
    sigaddset(&signals, SIGIO);
    return signals;
}

// A device that cannot be used is not watched: the listing says why.
template <typename Find> std::optional<std::filesystem::path> Existing(Find find) {
    try {
        return find();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void WindowsWatch::Begin() {
    if (begun_)
        return;
    begun_ = true;
    sigset_t signals = NotificationSignals();
    if (sigprocmask(SIG_BLOCK, &signals, &previousMask_) != 0)
        return;
    signals_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals_ < 0)
        sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    BeginWatching();
}

WindowsWatch::~WindowsWatch() {
    if (signals_ < 0)
        return;
    // Once its descriptors are closed, no folder raises the signal again;
    // what it raised before is taken, so that nothing is left pending when
    // the signals are let through.
    Unwatch(windows_);
    Unwatch(device_);
    Unwatch(above_);
    DrainSignals();
    close(signals_);
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool WindowsWatch::Watch(WatchedFolder& folder, const std::optional<std::filesystem::path>& path,
                         unsigned long changes) {
    if (!path)
        return false;
    int fd = open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        return false;
    if (fstat(fd, &status) != 0 || fcntl(fd, F_SETSIG, SIGRTMIN) != 0 ||
        fcntl(fd, F_NOTIFY, changes | DN_MULTISHOT) != 0) {
        close(fd);
        return false;
    }
    folder = {fd, *path, status.st_dev, status.st_ino};
    return true;
}

bool WindowsWatch::StillThere(WatchedFolder& folder) {
    struct stat status;
    if (!folder.Watched() || (stat(folder.path.c_str(), &status) == 0 &&
                              status.st_dev == folder.device && status.st_ino == folder.inode))
        return true;
    Unwatch(folder);
    return false;
}

void WindowsWatch::Unwatch(WatchedFolder& folder) {
    if (folder.Watched())
        close(folder.fd);
    folder = {};
}

bool WindowsWatch::BeginWatching() {
    if (signals_ < 0)
        return false;
    // The folder above first, then the device directory: a device directory
    // or windows folder made after the look below is a change of the one
    // above it.
    if (!above_.Watched())
        Watch(above_, Existing([] { return LocateDevice().directory.parent_path(); }),
              DN_CREATE | DN_DELETE | DN_RENAME);
    if (!device_.Watched())
        Watch(device_, Existing(ExistingDeviceDirectory), DN_CREATE | DN_DELETE | DN_RENAME);
    if (windows_.Watched())
        return false;
    return Watch(windows_, Existing(remote::ExistingWindowsFolder),
                 DN_CREATE | DN_DELETE | DN_RENAME | DN_ATTRIB);
}

WindowsWatch::Drained WindowsWatch::DrainSignals() {
    Drained drained;
    signalfd_siginfo taken[8];
    ssize_t got;
    while ((got = read(signals_, taken, sizeof taken)) > 0) {
        drained.any = true;
        // The queue's overflow (SIGIO) names no folder: it may be any.
        for (std::size_t at = 0; at < static_cast<std::size_t>(got) / sizeof taken[0]; ++at)
            if (taken[at].ssi_signo != static_cast<std::uint32_t>(SIGRTMIN) ||
                taken[at].ssi_fd != above_.fd || !above_.Watched())
                drained.onlyAbove = false;
    }
    return drained;
}

bool WindowsWatch::Wait(const std::vector<pid_t>& processes, std::chrono::milliseconds longest) {
    if (BeginWatching()) {
        // The look that follows covers what was raised before.
        DrainSignals();
        return true;
    }
    const bool watching = windows_.Watched() || device_.Watched();
    if (!watching)
        longest = std::min(longest, kFallbackPoll);
    const auto deadline = std::chrono::steady_clock::now() + longest;
    // poll() passes over a negative descriptor.
    std::vector<pollfd> waits{{signals_, POLLIN, 0}};
    bool ended = false;
    for (pid_t pid : processes) {
        int fd = ProcessDescriptor(pid);
        if (fd >= 0)
            waits.push_back({fd, POLLIN, 0});
        else if (errno == ESRCH)
            ended = true; // it has ended already
    }
    bool changed = false, moved = false;
    for (;;) {
        if (!ended) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            while (poll(waits.data(), waits.size(),
                        static_cast<int>(std::max<long long>(left.count(), 0))) < 0 &&
                   errno == EINTR) {
            }
            for (std::size_t at = 1; at < waits.size(); ++at)
                ended = ended || waits[at].revents != 0;
        }
        Drained drained;
        if (signals_ >= 0)
            drained = DrainSignals();
        changed = ended || (drained.any && !drained.onlyAbove);
        // The signals say nothing the next listing does not, but that a
        // folder itself may have gone (the device removed, or another put in
        // its place): it is watched again once it is back.
        const bool windowsThere = StillThere(windows_), deviceThere = StillThere(device_),
                   aboveThere = StillThere(above_);
        moved = !windowsThere || !deviceThere || !aboveThere;
        // Only another entry beside the device directory came or went: the
        // device is as it was, and the wait goes on.
        if (changed || moved || !watching || !drained.any ||
            std::chrono::steady_clock::now() >= deadline)
            break;
    }
    for (std::size_t at = 1; at < waits.size(); ++at)
        close(waits[at].fd);
    return changed || moved || !watching;
}

} // namespace handheld::tool
