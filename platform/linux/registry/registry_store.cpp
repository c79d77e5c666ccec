#include "registry/registry_store.h"

#include "base/device_directory.h"
#include "registry/reg_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace handheld::registry {

namespace {

namespace fs = std::filesystem;

const char kFileName[] = "registry.reg";
const char kLockName[] = "registry.lock";

// flock on registry.lock for as long as the object lives. Each operation
// opens the lock file anew, so two threads of one process exclude each other
// just as two processes do.
class FileLock {
  public:
    FileLock(const fs::path& directory, int operation) {
        fd_ = open((directory / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (fd_ >= 0 && flock(fd_, operation) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }

  private:
    int fd_;
};

enum class Load { Loaded, Bad, Failed };

// A missing file loads as an empty registry.
Load LoadFile(const fs::path& file, Tree& tree, std::string& error) {
    tree = Tree();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Load::Loaded : Load::Failed;
    std::string bytes;
    char buffer[8192];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) != 0) {
        if (count < 0 && errno != EINTR) {
            close(fd);
            return Load::Failed;
        }
        if (count > 0)
            bytes.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    if (ParseRegFile(bytes, tree, error))
        return Load::Loaded;
    tree = Tree();
    return Load::Bad;
}

// Renames the file to a name no earlier bad file has; the rename itself
// refuses to replace an existing file, so two devices' clocks or two quick
// failures cannot lose one.
bool MoveAside(const fs::path& file, std::string& moved, std::string& why) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = file.string() + ".bad-" + stamp;
    for (int n = 1; n <= 1000; ++n) {
        moved = n == 1 ? base : base + "-" + std::to_string(n);
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: link refuses to
            // replace too.
            if (link(file.c_str(), moved.c_str()) == 0) {
                unlink(file.c_str());
                return true;
            }
        }
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    why = "too many earlier bad files";
    return false;
}

// Loads under the exclusive lock, moving a bad file aside. `writable` is
// false when a bad file could not be moved, so that it is never replaced.
LONG LoadForChange(const fs::path& directory, Tree& tree, bool& writable) {
    fs::path file = directory / kFileName;
    std::string error;
    writable = true;
    switch (LoadFile(file, tree, error)) {
    case Load::Loaded:
        return ERROR_SUCCESS;
    case Load::Failed:
        return ERROR_CANTREAD;
    case Load::Bad:
        break;
    }
    std::string moved, why;
    if (MoveAside(file, moved, why)) {
        std::fprintf(stderr,
                     "handheld: the registry file %s does not parse (%s); moved it to %s and "
                     "started with an empty registry\n",
                     file.c_str(), error.c_str(), moved.c_str());
    } else {
        writable = false;
        std::fprintf(stderr,
                     "handheld: the registry file %s does not parse (%s) and cannot be moved "
                     "aside (%s); the registry reads as empty and is not written\n",
                     file.c_str(), error.c_str(), why.c_str());
    }
    return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            done += static_cast<size_t>(count);
    }
    return true;
}

bool Save(const fs::path& directory, const Tree& tree) {
    std::string text = FormatRegFile(tree);
    std::string temp = (directory / kFileName).string() + ".tmp-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, text) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temp.c_str(), (directory / kFileName).c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // The rename is durable only once the folder's entry is on disk.
    int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

} // namespace

LONG ReadRegistry(Tree& tree) {
    fs::path directory = DeviceDirectory();
    {
        FileLock lock(directory, LOCK_SH);
        if (!lock.Held())
            return ERROR_REGISTRY_IO_FAILED;
        std::string error;
        switch (LoadFile(directory / kFileName, tree, error)) {
        case Load::Loaded:
            return ERROR_SUCCESS;
        case Load::Failed:
            return ERROR_CANTREAD;
        case Load::Bad:
            break;
        }
    }
    // Moving a bad file aside is a change: it needs the exclusive lock, and
    // the file is looked at again, since another process may have dealt with
    // it between the two locks.
    FileLock lock(directory, LOCK_EX);
    if (!lock.Held())
        return ERROR_REGISTRY_IO_FAILED;
    bool writable;
    return LoadForChange(directory, tree, writable);
}

LONG ChangeRegistry(const std::function<LONG(Tree& tree, bool& modified)>& change) {
    fs::path directory = DeviceDirectory();
    FileLock lock(directory, LOCK_EX);
    if (!lock.Held())
        return ERROR_REGISTRY_IO_FAILED;
    Tree tree;
    bool writable;
    LONG result = LoadForChange(directory, tree, writable);
    if (result != ERROR_SUCCESS)
        return result;
    bool modified = false;
    result = change(tree, modified);
    if (result != ERROR_SUCCESS || !modified)
        return result;
    if (!writable || !Save(directory, tree))
        return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

} // namespace handheld::registry
