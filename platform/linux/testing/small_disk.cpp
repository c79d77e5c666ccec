#include "testing/small_disk.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace handheld::testing {

SmallDisk::SmallDisk(std::size_t bytes) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "handheld-disk-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for a small disk");
    directory_ = pattern;
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", directory_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        why_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        umount2(directory_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::size_t SmallDisk::Fill() {
    int fd = open((directory_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::vector<char> block(4096, 'x');
    std::size_t taken = 0;
    for (ssize_t written; fd >= 0 && (written = write(fd, block.data(), block.size())) > 0;)
        taken += static_cast<std::size_t>(written);
    if (fd >= 0)
        close(fd);
    return taken;
}

bool SmallDisk::MakeReadOnly() {
    return mounted_ &&
           mount(nullptr, directory_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

int WithFileSizeLimit(std::size_t bytes, const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace handheld::testing
