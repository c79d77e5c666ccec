#include "windows_watch.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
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

WindowsWatch::WindowsWatch(const std::filesystem::path& folder)
    : inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    const uint32_t changes = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB |
                             IN_DELETE_SELF | IN_MOVE_SELF;
    if (inotify_ >= 0 && inotify_add_watch(inotify_, folder.c_str(), changes | IN_ONLYDIR) < 0) {
        close(inotify_);
        inotify_ = -1;
    }
}

WindowsWatch::~WindowsWatch() {
    if (inotify_ >= 0)
        close(inotify_);
}

bool WindowsWatch::Wait(const std::vector<pid_t>& processes, std::chrono::milliseconds longest) {
    const bool watching = inotify_ >= 0;
    if (!watching)
        longest = std::min(longest, kFallbackPoll);
    // poll() passes over a negative descriptor.
    std::vector<pollfd> waits{{inotify_, POLLIN, 0}};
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
    // The events themselves say nothing the next listing does not.
    char events[4096];
    while (watching && read(inotify_, events, sizeof events) > 0) {
    }
    return ready != 0 || !watching;
}

} // namespace handheld::tool
