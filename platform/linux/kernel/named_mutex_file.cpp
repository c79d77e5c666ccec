// A named mutex's file in the device's objects/ folder and its locks; the
// reasons for them are in kernel/named_mutex_file.h.
#include "kernel/named_mutex_file.h"

#include "base/device_directory.h"
#include "base/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace handheld::kernel {

namespace {

constexpr off_t kOpenByte = 0;  // read-locked by each process that has the name open
constexpr off_t kOwnerByte = 1; // write-locked by the process that holds the mutex
constexpr off_t kStateAt = 0;   // the content: whether the last holder let go
constexpr char kHeld = '1';
constexpr char kReleased = '0';
constexpr std::size_t kLongestFileName = 255;

DWORD ErrorOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOLCK:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw NamedObjectError(ErrorOf(error), std::string("cannot ") + what + " the named mutex " +
                                               path + ": " + std::strerror(error));
}

// 0, or the errno of a lock that could not be set: EAGAIN (or EACCES) when
// another open file description holds a lock that is in the way.
int SetLock(int fd, short type, off_t byte, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

bool InTheWay(int error) {
    return error == EAGAIN || error == EACCES;
}

// A name's file opened as the device's files are, and refused as well when
// it has another name too (a hard link): what the mutex writes in it would
// change that other file, which may be the registry.
DeviceFile OpenNamedObjectFile(const std::filesystem::path& path, int flags) {
    DeviceFile opened = OpenDeviceFile(path, flags);
    struct stat status;
    if (opened.fd >= 0 && fstat(opened.fd, &status) == 0 && status.st_nlink > 1) {
        close(opened.fd);
        opened.fd = -1;
        opened.error = EPERM;
        opened.why = path.string() + " has " + std::to_string(status.st_nlink) +
                     " names (it is a hard link); a named object's file is the device's alone";
    }
    return opened;
}

} // namespace

std::string NamedObjectFileName(const std::wstring& name) {
    std::string bytes = WideToUtf8(name);
    std::string file;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '/' || c == '%' || c < 0x20 || c == 0x7f || (i == 0 && c == '.')) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        } else {
            file += static_cast<char>(c);
        }
    }
    if (file.size() > kLongestFileName)
        throw NamedObjectError(ERROR_FILENAME_EXCED_RANGE,
                               "the named mutex's name is too long: its file name would be " +
                                   std::to_string(file.size()) + " bytes, more than the " +
                                   std::to_string(kLongestFileName) + " a file name may have");
    return file;
}

void CheckNamedObjectsForPrograms() {
    std::optional<std::filesystem::path> folder = ExistingDeviceFolder("objects");
    if (!folder)
        return;
    std::error_code error;
    std::filesystem::directory_iterator entries(*folder, error);
    if (error)
        throw std::runtime_error("cannot list the device's named objects in " + folder->string() +
                                 ": " + error.message());
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            throw std::runtime_error("cannot list the device's named objects in " +
                                     folder->string() + ": " + error.message());
        // Opened as a named mutex opens it, so that what is refused here is
        // exactly what would be refused then.
        DeviceFile opened = OpenNamedObjectFile(entries->path(), O_RDWR);
        if (opened.fd >= 0) {
            close(opened.fd);
            continue;
        }
        if (opened.error == ENOENT) // let go of by its last process meanwhile
            continue;
        throw std::runtime_error(opened.why + " (a named object of the device: remove it, "
                                              "since no program starts beside one it cannot use)");
    }
}

std::unique_ptr<NamedMutexFile> NamedMutexFile::Open(const std::wstring& name) {
    std::string fileName = NamedObjectFileName(name);
    std::filesystem::path folder;
    try {
        folder = DeviceFolder("objects");
    } catch (const std::runtime_error& refused) {
        throw NamedObjectError(ERROR_ACCESS_DENIED, refused.what());
    }
    std::string path = (folder / fileName).string();
    DeviceFile opened = OpenNamedObjectFile(path, O_RDWR | O_CREAT);
    if (opened.fd < 0)
        throw NamedObjectError(ErrorOf(opened.error), opened.why);
    struct stat status;
    if (fstat(opened.fd, &status) != 0) {
        int error = errno;
        close(opened.fd);
        Fail("look at", path, error);
    }
    return std::unique_ptr<NamedMutexFile>(
        new NamedMutexFile(opened.fd, {status.st_dev, status.st_ino}, path));
}

NamedMutexFile::NamedMutexFile(int fd, std::pair<dev_t, ino_t> identity, std::string path)
    : fd_(fd), identity_(identity), path_(std::move(path)) {}

NamedMutexFile::~NamedMutexFile() = default;

bool NamedMutexFile::Join(bool take) {
    int error = SetLock(fd_.Get(), F_WRLCK, kOpenByte, false);
    if (error == 0) {
        // Alone with the name: nobody holds the mutex, and what an earlier
        // holder left in the file is no abandonment of this one. Nobody can
        // be in the way of the owner's lock either.
        if (pwrite(fd_.Get(), take ? &kHeld : &kReleased, 1, kStateAt) != 1)
            Fail("make", path_, errno);
        if (take && (error = SetLock(fd_.Get(), F_WRLCK, kOwnerByte, false)) != 0)
            Fail("take", path_, error);
        // Turning one's own lock into a shared one never waits.
        if ((error = SetLock(fd_.Get(), F_RDLCK, kOpenByte, false)) != 0)
            Fail("open", path_, error);
        return false;
    }
    if (!InTheWay(error))
        Fail("open", path_, error);
    // Others have it open, or one of them is making it anew: the shared lock
    // comes once that one is done.
    if ((error = SetLock(fd_.Get(), F_RDLCK, kOpenByte, true)) != 0)
        Fail("open", path_, error);
    return true;
}

NamedMutexFile::Take NamedMutexFile::TryTake() {
    int error = SetLock(fd_.Get(), F_WRLCK, kOwnerByte, false);
    if (InTheWay(error))
        return Take::HeldElsewhere;
    if (error != 0)
        Fail("take", path_, error);
    char state = kReleased;
    ssize_t got = pread(fd_.Get(), &state, 1, kStateAt);
    // Marked held before it is anyone's, so that an owner that ends holding
    // it, however it ends, leaves it abandoned.
    if (got < 0 || (state != kHeld && pwrite(fd_.Get(), &kHeld, 1, kStateAt) != 1)) {
        error = errno;
        SetLock(fd_.Get(), F_UNLCK, kOwnerByte, false);
        Fail("take", path_, error);
    }
    return state == kHeld ? Take::Abandoned : Take::Taken;
}

void NamedMutexFile::Release() {
    // Marked before the lock goes, so that the next taker reads it. A mark
    // that cannot be written (an I/O error) has the next taker told of an
    // abandonment that was none, never the other way round.
    [[maybe_unused]] ssize_t marked = pwrite(fd_.Get(), &kReleased, 1, kStateAt);
    SetLock(fd_.Get(), F_UNLCK, kOwnerByte, false);
}

void NamedMutexFile::Abandon() {
    SetLock(fd_.Get(), F_UNLCK, kOwnerByte, false);
}

} // namespace handheld::kernel
