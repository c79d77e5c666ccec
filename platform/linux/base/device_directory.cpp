#include "base/device_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace handheld {

namespace {

// The handheld's folder of an XDG base directory: $`variable`/handheld, or
// $HOME/`underHome`/handheld when it is unset or empty, or relative: the XDG
// base directory convention makes a relative value invalid, to be ignored,
// so that no program makes its folders wherever it happens to be started.
// `ignored` says so when it was; `neither` names what else would have named
// the folder, for the reason when HOME is unset or relative too.
std::filesystem::path XdgFolder(const char* variable, const char* underHome, const char* neither,
                                std::string* ignored = nullptr) {
    const char* base = std::getenv(variable);
    if (base && *base) {
        if (std::filesystem::path(base).is_absolute())
            return std::filesystem::path(base) / "handheld";
        if (ignored)
            *ignored = std::string(variable) + "=" + base + " is relative, so ignored";
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error(std::string("neither ") + neither + " nor HOME is set");
    if (!std::filesystem::path(home).is_absolute())
        throw std::runtime_error(std::string("HOME=") + home +
                                 " is a relative path, which names no folder of its own; set "
                                 "HOME, or " +
                                 neither + ", to an absolute path");
    return std::filesystem::path(home) / underHome / "handheld";
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

const char* KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "a special file";
}

std::string NotARegularFile(const std::filesystem::path& path, mode_t mode) {
    return path.string() + " is " + KindOf(mode) +
           ", not a regular file; the device's files are used only as such";
}

// Refuses `folder` unless it is a directory of this user that nobody else
// may write; false when it is missing (or a folder above it is). `what`
// names it in the reason: "the device directory", "the device's folder".
bool TrustedFolderExists(const std::filesystem::path& folder, const char* what) {
    struct stat status;
    if (lstat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return false;
        throw std::runtime_error(std::string("cannot look at ") + what + " " + folder.string() +
                                 ": " + std::strerror(errno));
    }
    std::string named = std::string(what) + " " + folder.string();
    if (!S_ISDIR(status.st_mode))
        throw std::runtime_error(named + " is " + KindOf(status.st_mode) +
                                 ", not a directory; name a directory of your own");
    if (status.st_uid != geteuid())
        throw std::runtime_error(named + " belongs to user " + std::to_string(status.st_uid) +
                                 ", not to you (user " + std::to_string(geteuid()) +
                                 "); use a directory of your own");
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error(named + " may be written by others (mode " +
                                 Octal(status.st_mode) + "); make it private (chmod 700 " +
                                 folder.string() + ") or use another");
    return true;
}

// Makes `folder` (mode 0700) when it is missing, and refuses it as
// TrustedFolderExists does.
void MakeTrustedFolder(const std::filesystem::path& folder, const char* what) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(std::string("cannot create ") + what + " " + folder.string() +
                                 ": " + std::strerror(errno));
    if (!TrustedFolderExists(folder, what))
        throw std::runtime_error(std::string("cannot look at ") + what + " " + folder.string() +
                                 ": " + std::strerror(ENOENT));
}

// The folders this process has made or found trusted, with what they were
// then: a folder that is still that same directory, with the same owner and
// mode, is not made and checked all over again by every call that names it
// (a start names the device directory a dozen times). One that changed in
// any of those ways (removed, replaced, opened to others) is checked anew.
class CheckedFolders {
  public:
    bool StillTrusted(const std::filesystem::path& folder) {
        struct stat now;
        if (lstat(folder.c_str(), &now) != 0)
            return false;
        std::lock_guard<std::mutex> guard(lock_);
        auto found = checked_.find(folder.native());
        return found != checked_.end() && found->second.st_dev == now.st_dev &&
               found->second.st_ino == now.st_ino && found->second.st_mode == now.st_mode &&
               found->second.st_uid == now.st_uid;
    }
    void Trusted(const std::filesystem::path& folder) {
        struct stat now;
        if (lstat(folder.c_str(), &now) != 0)
            return;
        std::lock_guard<std::mutex> guard(lock_);
        checked_[folder.native()] = now;
    }

  private:
    std::mutex lock_;
    std::map<std::string, struct stat> checked_;
};

CheckedFolders& Checked() {
    static CheckedFolders* checked = new CheckedFolders; // used by threads running at exit
    return *checked;
}

// A private folder whose parents are ordinary ones, made when missing.
void MakePrivateFolder(const std::filesystem::path& folder, const char* what) {
    if (Checked().StillTrusted(folder))
        return;
    std::error_code error;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    MakeTrustedFolder(folder, what);
    Checked().Trusted(folder);
}

} // namespace

std::string DeviceLocation::Described() const {
    return directory.string() + " (" + how + ")";
}

DeviceLocation LocateDevice() {
    const char* named = std::getenv("HANDHELD_DIR");
    if (named && *named) {
        std::filesystem::path directory(named);
        // A relative device would be another device in every folder a
        // program is started from.
        if (!directory.is_absolute()) {
            std::error_code error;
            std::filesystem::path absolute = std::filesystem::absolute(directory, error);
            throw std::runtime_error(std::string("HANDHELD_DIR=") + named +
                                     " is a relative path; name the device by its absolute "
                                     "path" +
                                     (error ? std::string() : ", such as " + absolute.string()));
        }
        return {directory, "HANDHELD_DIR"};
    }
    std::string how =
        named ? "the default: HANDHELD_DIR is empty" : "the default: HANDHELD_DIR is not set";
    std::string ignored;
    std::filesystem::path directory =
        XdgFolder("XDG_STATE_HOME", ".local/state", "HANDHELD_DIR", &ignored);
    if (!ignored.empty())
        how += "; " + ignored;
    return {directory, how};
}

namespace {

// A device whose sockets' paths would not fit a socket address is no device
// any program could use: it is refused, not made.
void RefuseTooLongForSockets(const std::filesystem::path& directory) {
    constexpr std::size_t room = sizeof(sockaddr_un::sun_path) - 1 - 1 - kLongestSocketName;
    if (directory.native().size() > room)
        throw std::runtime_error("the device directory " + directory.string() + " is " +
                                 std::to_string(directory.native().size()) +
                                 " bytes long, too long for the device's sockets (at most " +
                                 std::to_string(room) + "); choose a shorter HANDHELD_DIR");
}

} // namespace

std::filesystem::path DeviceDirectory() {
    std::filesystem::path directory = LocateDevice().directory;
    RefuseTooLongForSockets(directory);
    // The device is private to its user, since its sockets accept window
    // messages.
    MakePrivateFolder(directory, "the device directory");
    return directory;
}

std::filesystem::path DeviceFolder(const std::string& name) {
    std::filesystem::path folder = DeviceDirectory() / name;
    if (!Checked().StillTrusted(folder)) {
        MakeTrustedFolder(folder, "the device's folder");
        Checked().Trusted(folder);
    }
    return folder;
}

std::optional<std::filesystem::path> ExistingDeviceDirectory() {
    std::filesystem::path directory = LocateDevice().directory;
    if (!TrustedFolderExists(directory, "the device directory"))
        return std::nullopt;
    return directory;
}

std::optional<std::filesystem::path> ExistingDeviceFolder(const std::string& name) {
    std::optional<std::filesystem::path> directory = ExistingDeviceDirectory();
    if (!directory || !TrustedFolderExists(*directory / name, "the device's folder"))
        return std::nullopt;
    return *directory / name;
}

std::filesystem::path MachineCacheFolder() {
    std::filesystem::path folder = XdgFolder("XDG_CACHE_HOME", ".cache", "XDG_CACHE_HOME");
    if (Checked().StillTrusted(folder))
        return folder;
    // The folder that holds the user's caches (~/.cache, or XDG_CACHE_HOME)
    // is made when missing, as the XDG convention asks, but nothing above
    // it: a home that does not exist (root's HOME=/nonexistent) is none to
    // fill, and what the cache spares is only a measurement.
    std::filesystem::path caches = folder.parent_path(), home = caches.parent_path();
    struct stat status;
    if (stat(home.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw std::runtime_error("the cache folder " + folder.string() +
                                 " is not made: " + home.string() + " is no directory");
    if (mkdir(caches.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + caches.string() + ": " + std::strerror(errno));
    MakePrivateFolder(folder, "the cache folder");
    return folder;
}

DeviceFile OpenDeviceFile(const std::filesystem::path& path, int flags, mode_t mode) {
    DeviceFile file;
    // Non-blocking while it is opened, so that a FIFO in the file's place is
    // not waited on; it is refused below.
    int access = (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    for (;;) {
        file.fd = open(path.c_str(), access);
        if (file.fd < 0 && errno == ENOENT && (flags & O_CREAT)) {
            file.fd = open(path.c_str(), access | O_CREAT | O_EXCL, mode);
            if (file.fd < 0 && errno == EEXIST)
                continue; // made by another process meanwhile: open that one
        }
        break;
    }
    if (file.fd < 0) {
        file.error = errno;
        struct stat status;
        if (file.error != ENOENT && lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            file.why = NotARegularFile(path, status.st_mode);
        else
            file.why = "cannot open " + path.string() + ": " + std::strerror(file.error);
        return file;
    }
    struct stat status;
    if (fstat(file.fd, &status) != 0) {
        file.error = errno;
        file.why = "cannot look at " + path.string() + ": " + std::strerror(file.error);
    } else if (!S_ISREG(status.st_mode)) {
        file.error = EPERM;
        file.why = NotARegularFile(path, status.st_mode);
    } else if (status.st_uid != geteuid()) {
        file.error = EPERM;
        file.why = path.string() + " belongs to user " + std::to_string(status.st_uid) +
                   ", not to you; the device's files are used only when they are yours";
    }
    if (file.error) {
        close(file.fd);
        file.fd = -1;
        return file;
    }
    fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

} // namespace handheld
