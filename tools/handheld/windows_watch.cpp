#include "windows_watch.h"

#include "gwes/remote/window_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/inotify.h>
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

} // namespace

void WindowsWatch::Begin() {
    if (begun_)
        return;
    begun_ = true;
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    BeginWatching();
}

WindowsWatch::~WindowsWatch() {
    if (inotify_ >= 0)
        close(inotify_);
}

bool WindowsWatch::BeginWatching() {
    if (watching_ || inotify_ < 0)
        return watching_;
    std::optional<std::filesystem::path> folder;
    try {
        folder = gwes::remote::ExistingWindowsFolder();
    } catch (const std::exception&) {
        // A device that cannot be used: the listing says why.
    }
    const uint32_t changes = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB |
                             IN_DELETE_SELF | IN_MOVE_SELF;
    watching_ = folder && inotify_add_watch(inotify_, folder->c_str(),
                                            changes | IN_ONLYDIR | IN_DONT_FOLLOW) >= 0;
    return watching_;
}

bool WindowsWatch::Wait(const std::vector<pid_t>& processes, std::chrono::milliseconds longest) {
    if (!watching_ && BeginWatching())
        return true;
    if (!watching_)
        longest = std::min(longest, kFallbackPoll);
    // poll() passes over a negative descriptor.
    std::vector<pollfd> waits{{watching_ ? inotify_ : -1, POLLIN, 0}};
    int ready = 0;
    for (pid_t pid : processes) {
        int fd = ProcessDescriptor(pid);
        if (fd >= 0)
            waits.push_back({fd, POLLIN, 0});
        else if (errno == ESRCH)
            ready = 1; // it has ended already
    }
    if (!ready)
        while ((ready = poll(waits.data(), waits.size(), static_cast<int>(longest.count()))) < 0 &&
               errno == EINTR) {
        }
    for (std::size_t at = 1; at < waits.size(); ++at)
        close(waits[at].fd);
    // The events say nothing the next listing does not, but that the folder
    // itself has gone (the device removed): it is watched again once it is
    // back.
    alignas(inotify_event) char events[4096];
    ssize_t length;
    while (watching_ && (length = read(inotify_, events, sizeof events)) > 0)
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_IGNORED)
                watching_ = false;
            at += sizeof(inotify_event) + event->len;
        }
    return ready != 0 || !watching_;
}

} // namespace handheld::tool
