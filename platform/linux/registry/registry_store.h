// The device's registry file, $HANDHELD_DIR/registry.reg, shared by every
// process of the device: loaded whole into a Tree, saved whole from one.
//
// Lock: flock on registry.lock beside it, shared to load and exclusive to
// save; not on the file itself, which a save replaces.
// Load: the file read with read() into the process's own memory and parsed,
// with the FileVersion it was read at, so that a caller may keep the tree
// for as long as that version is current and parse the file once.
// Save: the tree written to registry.reg.tmp-XXXXXX in the same folder,
// fsynced, renamed over the file, and the folder fsynced, so that a reader
// sees the old file or the new one whole. When the file is no longer the
// version the tree was read at, it is loaded again first and the caller's
// changes laid over it, so that what other processes saved is kept.
// Temporaries left by killed saves are removed by the next save.
//
// A missing file is an empty registry. A file that does not parse is renamed
// to registry.reg.bad-YYYYMMDD-HHMMSS (-2, -3... when taken) and the registry
// starts empty. A file that cannot be used (not a regular file of this user,
// a symbolic link, larger than kMaxRegistryFileSize, unreadable) is left
// alone: the call fails with ERROR_CANTREAD and this process never writes
// it. A failure of the moment (no descriptor or memory left, an I/O error)
// fails that call alone, with ERROR_REGISTRY_IO_FAILED. A failed save
// returns ERROR_DISK_FULL, ERROR_ACCESS_DENIED or ERROR_CANTWRITE and leaves
// the file as it was; or, when only the folder's flush failed, the new file
// in place but not sure to outlast a power cut, so the save fails all the
// same and the next one writes its changes again. Each problem is one line
// on stderr, not said again while it lasts.
#pragma once

#include "base/file_descriptor.h"
#include "registry/reg_tree.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace handheld::registry {

// A Pocket PC's whole registry, exported as text, is a few megabytes at most;
// nothing the device holds comes near 16 MiB. A larger file is not a registry
// (or a stream such as /dev/zero behind the name), and since a load takes the
// whole file into memory it is refused unread.
constexpr std::size_t kMaxRegistryFileSize = 16u << 20;

// Which version of the registry file a tree was read from or written to:
// the file's device, inode, size and times, and the file itself, held open
// so that its inode number cannot be given to a newer file. Saves replace
// the file by rename, never write it in place, so the version is current
// while the name leads to that inode with the same size and times. A missing
// file is a version too (an empty registry); a cleared one is never current.
class FileVersion {
  public:
    FileVersion() = default;
    FileVersion(FileVersion&& other) noexcept;
    FileVersion& operator=(FileVersion&& other) noexcept;
    FileVersion(const FileVersion&) = delete;
    FileVersion& operator=(const FileVersion&) = delete;

    // The file open at `fd`, which `file` names, as `status` shows it;
    // cleared when the descriptor cannot be duplicated (it is not taken).
    static FileVersion OfFile(const std::filesystem::path& file, int fd, const struct stat& status);
    // No file where `file` is.
    static FileVersion OfMissing(const std::filesystem::path& file);

    // Whether the device's registry file in `directory` is still this one.
    bool IsCurrent(const std::filesystem::path& directory) const;
    void Clear();

  private:
    enum class Kind { None, File, Missing };
    Kind kind_ = Kind::None;
    std::filesystem::path file_;
    FileDescriptor fd_;
    struct stat status_ = {};
};

// For a process that only looks at the registry (handheld's reg get, list
// and export), from then on: a file that does not parse is left where it
// is, its load failing with ERROR_BADDB and the reason on stderr, since
// moving it aside is for a program that will write the registry; and no
// lock file is made where there is none.
void OnlyLookAtRegistry();

// Loads the registry file of the device in `directory` into `tree`, and the
// version read into `version`: ERROR_SUCCESS, or ERROR_CANTREAD /
// ERROR_REGISTRY_IO_FAILED when the file or its lock cannot be used,
// `version` then cleared.
LONG LoadRegistryFile(const std::filesystem::path& directory, Tree& tree, FileVersion& version);

// ERROR_SUCCESS when this process may write the file; ERROR_CANTWRITE, said
// once, when it could not load it and so must never write it.
LONG CheckRegistryWritable(const std::filesystem::path& directory);

// Saves `tree` under the exclusive lock. When `version` is no longer
// current, the file is first loaded again into `tree` and `layOver` called
// on it. Once saved, `tree` is the file's and `version` the new file's.
// ERROR_SUCCESS, ERROR_CANTREAD / ERROR_REGISTRY_IO_FAILED when the file or
// its lock cannot be used, ERROR_CANTWRITE when this process may not write
// it, or the failed save's code; after a failure `tree` and `version` may be
// anything.
LONG SaveRegistryFile(const std::filesystem::path& directory, Tree& tree, FileVersion& version,
                      const std::function<void(Tree& tree)>& layOver);

// Loads the file as it is now, calls `change` on it and saves it, all under
// the exclusive lock.
LONG RewriteRegistryFile(const std::filesystem::path& directory,
                         const std::function<void(Tree& tree)>& change);

// ---- For tests only ----

// The system calls of a save, in the order it makes them: the new copy
// created, written (in as many writes as it takes), flushed to disk, renamed
// over the file, and the folder flushed so that the rename outlasts a power
// cut. Until the rename the file is the old one.
enum class SaveCall { CreateCopy, WriteCopy, FlushCopy, Rename, FlushFolder };
// Called before each of them. A nonzero result is an errno: the call is not
// made and fails with it, as the system would have failed it.
using SaveCallHook = int (*)(SaveCall call);

// Calls `hook` before each system call of every save from now on (null for
// none, as the product always runs), so that a test can see their order,
// fail any one of them or end the process there.
void SetSaveCallHookForTests(SaveCallHook hook);

// How many times this process has parsed a registry file's text into a
// tree, so that a test can see which calls read the file again.
std::size_t RegistryFileParsesForTests();

} // namespace handheld::registry
