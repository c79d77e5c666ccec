#include "registry/registry_store.h"

#include "base/device_directory.h"
#include "base/stderr_line.h"
#include "registry/reg_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace handheld::registry {

namespace {

namespace fs = std::filesystem;

const char kFileName[] = "registry.reg";
const char kLockName[] = "registry.lock";

// Set once by a process that only looks at the registry (OnlyLookAtRegistry).
std::atomic<bool> onlyLooking{false};
const char kTemporaryPrefix[] = "registry.reg.tmp-";

// A larger file is refused unread, and a save never writes one.
constexpr std::size_t kMaxFileSize = kMaxRegistryFileSize;

// ---- What this process has said, and which files it may not write ----

struct StoreState {
    std::mutex mutex;
    std::string lastReport;
    // Registry files that this process could not load: the settings it runs
    // on did not come from them, so saving would overwrite what they hold.
    // Each with the line that says so when a change is refused, or empty
    // when the line that found the file said it already.
    std::map<std::string, std::string> unwritable;
};

StoreState& State() {
    static StoreState* state = new StoreState; // outlives static destructors
    return *state;
}

// One line on stderr, unless it is the line this process said last: the
// calls of one failing save of the settings say it once.
void Report(const std::string& line) {
    StoreState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    if (line == state.lastReport)
        return;
    state.lastReport = line;
    SayLine("%s", line.c_str());
}

// After a save that worked, the next failure is news again.
void ForgetReports() {
    StoreState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.lastReport.clear();
}

void NeverWrite(const fs::path& file, const std::string& refusal) {
    StoreState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.unwritable.emplace(file.string(), refusal);
}

// What to say when a change to `file` is refused; nothing when it may be
// written.
std::optional<std::string> Refusal(const fs::path& file) {
    StoreState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    auto found = state.unwritable.find(file.string());
    if (found == state.unwritable.end())
        return std::nullopt;
    return found->second;
}

std::atomic<SaveCallHook> saveCallHook{nullptr};
std::atomic<std::size_t> parses{0};

// Makes one of a save's system calls, `call`, unless a test's hook fails it:
// then it returns -1 with the hook's errno, as the call itself would.
template <typename Call> auto SaveSystemCall(SaveCall which, Call call) -> decltype(call()) {
    if (SaveCallHook hook = saveCallHook.load()) {
        if (int error = hook(which)) {
            errno = error;
            return -1;
        }
    }
    return call();
}

// ---- Files ----

// flock on registry.lock for as long as the object lives. Each operation
// opens the lock file anew, so two threads of one process exclude each other
// just as two processes do. It is opened for reading only, which flock
// needs no more than, so that a read-only device can still be read.
class FileLock {
  public:
    FileLock(const fs::path& directory, int operation) {
        // A process that only looks makes no lock file: with none there, no
        // save has run, and the file, which saves replace whole by rename,
        // reads the same unlocked.
        const bool make = !(onlyLooking && operation == LOCK_SH);
        DeviceFile opened = OpenDeviceFile(directory / kLockName, O_RDONLY | (make ? O_CREAT : 0));
        if (!make && opened.error == ENOENT) {
            unlocked_ = true;
            return;
        }
        fd_.Reset(opened.fd);
        why_ = opened.why;
        while (fd_.Valid() && flock(fd_.Get(), operation) != 0) {
            if (errno != EINTR) {
                why_ =
                    "cannot lock " + (directory / kLockName).string() + ": " + std::strerror(errno);
                fd_.Reset();
            }
        }
        if (!fd_.Valid())
            Report("cannot use the registry (" + why_ + ")");
    }

    bool Held() const { return unlocked_ || fd_.Valid(); }

  private:
    bool unlocked_ = false;
    FileDescriptor fd_;
    std::string why_;
};

std::string TooLarge(const std::string& what, std::size_t bytes, const char* verb) {
    return what + " " + verb + " " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(kMaxFileSize) + " a registry file may hold";
}

// Bad: the file does not parse. Unusable: what the file is (not a regular
// file of this user, unreadable to this user, too large) rules it out for
// good. Failed: the process could not read it this time (out of descriptors
// or memory for a moment, an I/O error), which says nothing about the file:
// the call fails and the next one tries again.
enum class Load { Loaded, Bad, Unusable, Failed };

// Errors of the moment, which the same call may not meet a moment later.
bool IsTransient(int error) {
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EINTR:
    case EAGAIN:
    case EIO:
        return true;
    default:
        return false;
    }
}

// ---- Loading ----

// Reads and parses the open file `fd`, a piece at a time, so that its
// bytes are never held whole. Loaded, Bad (the text does not parse), or
// Failed / Unusable when it could not be read or grew beyond what a registry
// file may hold while it was.
Load ReadAndParse(const fs::path& file, int fd, Tree& tree, std::string& problem) {
    ++parses;
    Load outcome = Load::Loaded;
    std::size_t total = 0;
    auto source = [&](char* into, std::size_t room) -> std::size_t {
        for (;;) {
            ssize_t count = read(fd, into, room);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                problem = "cannot read " + file.string() + ": " + std::strerror(errno);
                outcome = Load::Failed;
                return 0;
            }
            total += static_cast<std::size_t>(count);
            if (total > kMaxFileSize) { // it grew while being read
                problem = TooLarge(file.string(), total, "holds at least");
                outcome = Load::Unusable;
                return 0;
            }
            return static_cast<std::size_t>(count);
        }
    };
    std::string error;
    bool parsed = ReadRegFile(source, tree, error);
    if (outcome != Load::Loaded)
        return outcome;
    if (!parsed) {
        problem = error;
        return Load::Bad;
    }
    return Load::Loaded;
}

// A missing file loads as an empty registry. `problem` says what is wrong
// with a bad file (its text) or an unusable one (what it is, or why it
// cannot be read), or why the load failed. `version` is the file's as it
// was looked at before it was read, so that a change made to it while it
// was read leaves the version stale; cleared when nothing was loaded.
Load LoadFile(const fs::path& file, Tree& tree, FileVersion& version, std::string& problem) {
    tree = Tree();
    version.Clear();
    // Not followed when it is a symbolic link, not waited on when it is a
    // FIFO: only a regular file is read.
    DeviceFile opened = OpenDeviceFile(file, O_RDONLY);
    if (opened.fd < 0) {
        if (opened.error == ENOENT) {
            version = FileVersion::OfMissing(file);
            return Load::Loaded;
        }
        problem = opened.why;
        return IsTransient(opened.error) ? Load::Failed : Load::Unusable;
    }
    FileDescriptor fd(opened.fd);
    struct stat status;
    if (fstat(fd.Get(), &status) != 0) {
        problem = "cannot look at " + file.string() + ": " + std::strerror(errno);
        return Load::Failed;
    }
    if (static_cast<std::size_t>(status.st_size) > kMaxFileSize) {
        problem = TooLarge(file.string(), static_cast<std::size_t>(status.st_size), "holds");
        return Load::Unusable;
    }
    Load read = ReadAndParse(file, fd.Get(), tree, problem);
    if (read != Load::Loaded) {
        tree = Tree();
        return read;
    }
    version = FileVersion::OfFile(file, fd.Get(), status);
    return Load::Loaded;
}

// A file that cannot be loaded stays as it is; the call fails, and this
// process never writes over it.
LONG Unusable(const fs::path& file, const std::string& problem) {
    NeverWrite(file, "not saving the registry to " + file.string() +
                         ": it could not be loaded earlier, and this process's changes could "
                         "overwrite what it holds");
    Report("cannot load the registry (" + problem +
           "); it is left as it is, and this process does not write it");
    return ERROR_CANTREAD;
}

// A load that failed for the moment: said, and the call fails; no version
// is kept, so the next call reads the file again.
LONG LoadFailed(const std::string& problem) {
    Report("cannot load the registry (" + problem +
           "); the call fails, and the next one tries again");
    return ERROR_REGISTRY_IO_FAILED;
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

// Loads under the exclusive lock, moving a bad file aside. A bad file that
// cannot be moved is never written over; the reason has been said.
LONG LoadForChange(const fs::path& file, Tree& tree, FileVersion& version) {
    std::string problem;
    switch (LoadFile(file, tree, version, problem)) {
    case Load::Loaded:
        return ERROR_SUCCESS;
    case Load::Unusable:
        return Unusable(file, problem);
    case Load::Failed:
        return LoadFailed(problem);
    case Load::Bad:
        break;
    }
    std::string moved, why;
    if (MoveAside(file, moved, why)) {
        version = FileVersion::OfMissing(file);
        Report("the registry file " + file.string() + " does not parse (" + problem +
               "); moved it to " + moved + " and started with an empty registry");
    } else {
        NeverWrite(file, "");
        Report("the registry file " + file.string() + " does not parse (" + problem +
               ") and cannot be moved aside (" + why +
               "); the registry reads as empty and is not written");
    }
    return ERROR_SUCCESS;
}

// ---- Saving ----

// The code a registry call returns for a save that failed with `error`, as
// the device reports a full or a write-protected store.
LONG SaveError(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // the process's file-size limit, a quota of its own
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_CANTWRITE;
    }
}

// Temporary files that a save killed on its way left behind. Saves run under
// the exclusive lock, which the caller holds, so none of them is in use.
void RemoveStaleTemporaries(const fs::path& directory) {
    DIR* folder = opendir(directory.c_str());
    if (!folder)
        return;
    while (dirent* entry = readdir(folder))
        if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0)
            unlinkat(dirfd(folder), entry->d_name, 0);
    closedir(folder);
}

bool WriteAll(int fd, std::string_view text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t count = SaveSystemCall(
            SaveCall::WriteCopy, [&] { return write(fd, text.data() + done, text.size() - done); });
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            done += static_cast<size_t>(count);
    }
    return true;
}

// Flushes the folder's entries to disk, so that a rename in it lasts; 0, or
// -1 with errno. A file system that cannot flush a folder (EINVAL) keeps its
// entries as it keeps them, and nothing more can be done.
int FlushFolder(const fs::path& directory) {
    FileDescriptor folder(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        return -1;
    return fsync(folder.Get()) == 0 || errno == EINVAL ? 0 : -1;
}

// Writes a temporary file in the same folder, fsyncs it and renames it over
// the registry file, which `version` then names, and fsyncs the folder.
// ERROR_SUCCESS, or the failure's code with `why` saying which step failed
// and how, and `replaced` whether the new file is in place all the same
// (only the folder's flush failed).
LONG Save(const fs::path& directory, const Tree& tree, FileVersion& version, std::string& why,
          bool& replaced) {
    replaced = false;
    RemoveStaleTemporaries(directory);
    fs::path file = directory / kFileName;
    std::string temporary = file.string() + ".tmp-XXXXXX";
    FileDescriptor fd(SaveSystemCall(SaveCall::CreateCopy,
                                     [&] { return mkostemp(temporary.data(), O_CLOEXEC); }));
    if (!fd.Valid()) {
        int error = errno;
        why = std::string("creating a new copy: ") + std::strerror(error);
        return SaveError(error);
    }
    // A step that fails takes the new copy away; the file is as it was.
    auto failed = [&](const char* step) {
        int error = errno;
        unlink(temporary.c_str());
        why = std::string(step) + ": " + std::strerror(error);
        return SaveError(error);
    };
    // Written as it is made, a piece at a time; a copy that would pass what
    // a registry file may hold is not written on, only counted to the end.
    std::size_t written = 0;
    int writeError = 0;
    std::size_t size = WriteRegFile(tree, [&](std::string_view piece) {
        if (writeError || written + piece.size() > kMaxFileSize)
            return;
        if (!WriteAll(fd.Get(), piece))
            writeError = errno;
        written += piece.size();
    });
    if (size > kMaxFileSize) {
        unlink(temporary.c_str());
        why = TooLarge("the new copy", size, "would hold");
        return ERROR_CANTWRITE;
    }
    if (writeError) {
        errno = writeError;
        return failed("writing the new copy");
    }
    // Flushed before the rename: else a power cut after it could leave the
    // name on a file whose text never reached the disk.
    if (SaveSystemCall(SaveCall::FlushCopy, [&] { return fsync(fd.Get()); }) != 0)
        return failed("flushing the new copy to disk");
    if (SaveSystemCall(SaveCall::Rename, [&] { return rename(temporary.c_str(), file.c_str()); }) !=
        0)
        return failed("putting the new copy in its place");
    // Looked at once in place, since the rename changes its times; kept
    // open, as a load keeps the file it read.
    struct stat status;
    if (fstat(fd.Get(), &status) == 0)
        version = FileVersion::OfFile(file, fd.Get(), status);
    else
        version.Clear();
    // The rename is durable only once the folder's entry is on disk.
    if (SaveSystemCall(SaveCall::FlushFolder, [&] { return FlushFolder(directory); }) != 0) {
        int error = errno;
        replaced = true;
        why = std::string("flushing the folder to disk after the rename: ") + std::strerror(error);
        return SaveError(error);
    }
    return ERROR_SUCCESS;
}

} // namespace

FileVersion::FileVersion(FileVersion&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::None)), file_(std::move(other.file_)),
      fd_(std::move(other.fd_)), status_(other.status_) {}

FileVersion& FileVersion::operator=(FileVersion&& other) noexcept {
    if (this != &other) {
        kind_ = std::exchange(other.kind_, Kind::None);
        file_ = std::move(other.file_);
        fd_ = std::move(other.fd_);
        status_ = other.status_;
    }
    return *this;
}

FileVersion FileVersion::OfFile(const fs::path& file, int fd, const struct stat& status) {
    FileVersion version;
    version.fd_.Reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!version.fd_.Valid()) // cleared: the tree is read again next time
        return version;
    version.kind_ = Kind::File;
    version.file_ = file;
    version.status_ = status;
    return version;
}

FileVersion FileVersion::OfMissing(const fs::path& file) {
    FileVersion version;
    version.kind_ = Kind::Missing;
    version.file_ = file;
    return version;
}

bool FileVersion::IsCurrent(const fs::path& directory) const {
    if (kind_ == Kind::None)
        return false;
    fs::path file = directory / kFileName;
    if (file != file_)
        return false;
    struct stat now;
    if (lstat(file.c_str(), &now) != 0)
        return kind_ == Kind::Missing && errno == ENOENT;
    const struct stat& then = status_;
    return kind_ == Kind::File && now.st_dev == then.st_dev && now.st_ino == then.st_ino &&
           now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

void FileVersion::Clear() {
    fd_.Reset();
    kind_ = Kind::None;
    file_.clear();
}

void OnlyLookAtRegistry() {
    onlyLooking = true;
}

LONG LoadRegistryFile(const fs::path& directory, Tree& tree, FileVersion& version) {
    fs::path file = directory / kFileName;
    std::string problem;
    {
        FileLock lock(directory, LOCK_SH);
        if (!lock.Held()) {
            version.Clear();
            return ERROR_REGISTRY_IO_FAILED;
        }
        switch (LoadFile(file, tree, version, problem)) {
        case Load::Loaded:
            return ERROR_SUCCESS;
        case Load::Unusable:
            return Unusable(file, problem);
        case Load::Failed:
            return LoadFailed(problem);
        case Load::Bad:
            if (onlyLooking) {
                version.Clear();
                Report("the registry file " + file.string() + " does not parse (" + problem +
                       "); left where it is, for a program that writes the registry to move "
                       "aside");
                return ERROR_BADDB;
            }
            break;
        }
    }
    // Moving a bad file aside is a change: it needs the exclusive lock, and
    // the file is looked at again, since another process may have dealt with
    // it between the two locks.
    FileLock lock(directory, LOCK_EX);
    if (!lock.Held())
        return ERROR_REGISTRY_IO_FAILED;
    return LoadForChange(file, tree, version);
}

LONG CheckRegistryWritable(const fs::path& directory) {
    fs::path file = directory / kFileName;
    std::optional<std::string> refusal = Refusal(file);
    if (!refusal)
        return ERROR_SUCCESS;
    if (!refusal->empty())
        Report(*refusal);
    return ERROR_CANTWRITE;
}

LONG SaveRegistryFile(const fs::path& directory, Tree& tree, FileVersion& version,
                      const std::function<void(Tree& tree)>& layOver) {
    fs::path file = directory / kFileName;
    FileLock lock(directory, LOCK_EX);
    if (!lock.Held())
        return ERROR_REGISTRY_IO_FAILED;
    if (!version.IsCurrent(directory)) {
        LONG result = LoadForChange(file, tree, version);
        if (result != ERROR_SUCCESS)
            return result;
        layOver(tree);
    }
    if (LONG refused = CheckRegistryWritable(directory))
        return refused;
    std::string why;
    bool replaced = false;
    LONG result = Save(directory, tree, version, why, replaced);
    if (result != ERROR_SUCCESS) {
        Report("cannot save the registry to " + file.string() + " (" + why + "); " +
               (replaced ? "the new file is in place but may not outlast a power cut, and the "
                           "changes are written again at the next save"
                         : "the file keeps what it held before"));
        return result;
    }
    ForgetReports();
    return ERROR_SUCCESS;
}

LONG RewriteRegistryFile(const fs::path& directory, const std::function<void(Tree& tree)>& change) {
    Tree tree;
    FileVersion none;
    return SaveRegistryFile(directory, tree, none, change);
}

void SetSaveCallHookForTests(SaveCallHook hook) {
    saveCallHook.store(hook);
}

std::size_t RegistryFileParsesForTests() {
    return parses.load();
}

} // namespace handheld::registry
