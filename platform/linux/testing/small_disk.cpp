/*
 * Mounts a tmpfs of a given size on a fresh temporary folder, fills and empties it through one
 * filler file, and remounts it read-only or writable. The constructor reports failure through why_
 * and mounted_ instead of throwing, and the destructor undoes just the steps that were reached.
 * Apart from the mount, a function runs a body in a forked child under a file size limit.
 */
#include "testing/small_disk.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace handheld::testing {

namespace {

const char kFiller[] = "filler";

} // namespace

SmallDisk::SmallDisk(std::size_t bytes) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "handheld-disk-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        why_ = std::string("cannot make a mount point: ") + std::strerror(errno);
        return;
    }
    // Set before the mount is tried, so that the destructor removes the folder even when mounting
    // fails.
    root_ = pattern;
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("cannot mount a small tmpfs (") + std::strerror(errno) +
               "); mounting needs root";
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (mounted_ && umount(root_.c_str()) != 0)
        umount2(root_.c_str(), MNT_DETACH); // something still had a file open on it
    if (!root_.empty())
        rmdir(root_.c_str());
}

bool SmallDisk::Fill() {
    int fd = open((root_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> block(65536, 'f');
    bool full = false;
    // Whole blocks while they fit, then ever smaller ones to the last byte.
    for (std::size_t size = block.size(); size > 0 && !full;) {
        // A short write keeps the size and goes round again; ENOSPC halves it, from 65536 down to
        // 1. Only a single byte refused with ENOSPC proves the disk full. EINTR retries, and
        // another error ends the loop with false.
        ssize_t written = write(fd, block.data(), size);
        if (written < 0 && errno == ENOSPC) {
            if (size == 1)
                full = true;
            size /= 2;
        } else if (written < 0 && errno != EINTR) {
            break;
        }
    }
    close(fd);
    return full;
}

void SmallDisk::Unfill() {
    unlink((root_ / kFiller).c_str());
}

bool SmallDisk::SetReadOnly(bool readOnly) {
    // A remount replaces the mount's flags, so nosuid and nodev are given again to keep them.
    // Turning read-only fails with EBUSY while a file on the disk is open for writing.
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (mount(nullptr, root_.c_str(), nullptr, flags, nullptr) != 0) {
        why_ = std::string("cannot remount the disk: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int WithFileSizeLimit(std::size_t bytes, const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _Exit skips the exit handlers and static destructors the child inherited from the test
        // process. Only the low 8 bits of the body's result reach the parent: 256 would arrive as
        // 0.
        std::_Exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace handheld::testing
