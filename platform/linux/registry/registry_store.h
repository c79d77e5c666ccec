// The device's registry file, $HANDHELD_DIR/registry.reg, shared by every
// process of the device.
//
// A load reads and parses the whole file under a shared lock and gives its
// tree with a FileMark of the file it came from, so that the tree can be
// kept while that file is there unchanged and the file is parsed once. A
// file of 16 KiB or more has an image beside it, registry.image
// (reg_image.h), written by the save that wrote the file, or by the first
// load that had to parse it; a load that may take the image gives it in
// place of the tree, and nothing is parsed. A
// save writes a tree whole under an exclusive lock: the tree held, with no
// parse, when its file is still the one marked; else the file as it is
// then, parsed once with the caller's changes laid over it, so that what
// other processes saved since is kept. The written tree is then the new
// file's, marked as it.
//
// The lock is flock on a separate file, registry.lock, because a save
// replaces registry.reg by rename: a temporary file in the same folder
// (registry.reg.tmp-XXXXXX) is written, fsynced and renamed over it, and the
// folder is fsynced, so a reader sees either the old file or the new one,
// never half of one. Since a save runs under the exclusive lock, every
// temporary file found then was left by a save that was killed: each save
// removes them first.
//
// A missing file is an empty registry. A file that does not parse is never
// written over: it is renamed to registry.reg.bad-YYYYMMDD-HHMMSS (local
// time; "-2", "-3"... added when that name is taken), one line on stderr
// says why and where it went, and the registry starts empty.
//
// A file that cannot be loaded at all (not a regular file of this user, a
// symbolic link, beyond the size of any registry, unreadable) is left where
// it is: one line on stderr says why, the call fails, and this process never
// writes the file, since what it runs on did not come from it. A file that
// could not be read for a moment (the process out of descriptors or memory,
// an I/O error) is not held against it: the line says why, the call fails
// with ERROR_REGISTRY_IO_FAILED and the next call reads it again.
//
// A save that fails leaves the file as it was and says so on stderr, naming
// the file and the cause; it returns ERROR_DISK_FULL (no room, or beyond the
// process's file-size limit),
// ERROR_ACCESS_DENIED (a read-only or forbidden folder) or ERROR_CANTWRITE.
// A line identical to the last one this process said is not said again, so
// that a save failing again (at the next close, at exit) makes no new line.
#pragma once

#include "base/file_descriptor.h"
#include "registry/reg_image.h"
#include "registry/reg_tree.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace handheld::registry {

// A Pocket PC's whole registry, exported as text, is a few megabytes at most;
// nothing the device holds comes near 16 MiB. A larger file is not a registry
// (or a stream such as /dev/zero behind the name), and since a load takes the
// whole file into memory it is refused unread.
constexpr std::size_t kMaxRegistryFileSize = 16u << 20;

// Which registry file a tree was read from or written to: its device,
// inode, size and times, and the file itself, kept open. Saves replace the
// file by rename and never write it in place, so while the name still leads
// to that inode with the same size and times it holds what the tree was
// read from; and since the inode is held open, its number cannot have been
// given to a newer file meanwhile. A missing file is marked too (it reads as
// an empty registry); an unmarked tree matches no file.
class FileMark {
  public:
    FileMark() = default;
    FileMark(FileMark&& other) noexcept;
    FileMark& operator=(FileMark&& other) noexcept;
    FileMark(const FileMark&) = delete;
    FileMark& operator=(const FileMark&) = delete;

    // The file open at `fd`, which `file` names, as `status` shows it;
    // unmarked when the descriptor cannot be duplicated (it is not taken).
    static FileMark OfFile(const std::filesystem::path& file, int fd, const struct stat& status);
    // No file where `file` is.
    static FileMark OfMissing(const std::filesystem::path& file);

    // Whether the device's registry file in `directory` is still the one
    // marked.
    bool Matches(const std::filesystem::path& directory) const;
    void Clear();

  private:
    enum class Kind { None, File, Missing };
    Kind kind_ = Kind::None;
    std::filesystem::path file_;
    FileDescriptor fd_;
    struct stat status_ = {};
};

// Loads the registry file of the device in `directory` into `tree` and
// marks it in `mark`: ERROR_SUCCESS, or ERROR_CANTREAD /
// ERROR_REGISTRY_IO_FAILED when the file or its lock cannot be used, `mark`
// then unmarked. With `image`, the file's image, when it has one, is given
// there instead, and `tree` is left empty.
LONG LoadRegistryFile(const std::filesystem::path& directory, Tree& tree, FileMark& mark,
                      std::optional<RegImage>* image = nullptr);

// ERROR_SUCCESS when this process may write the file; ERROR_CANTWRITE, said
// once, when it could not load it and so must never write it.
LONG CheckRegistryWritable(const std::filesystem::path& directory);

// Under the exclusive lock: when the file is still the one `mark` names,
// saves `tree` as it is; else loads the file as it is now into `tree`,
// marks it, calls `layOver` on it and saves that. Once saved, `mark` names
// the new file, whose tree `tree` is. ERROR_SUCCESS, ERROR_CANTREAD /
// ERROR_REGISTRY_IO_FAILED when the file or its lock cannot be used,
// ERROR_CANTWRITE when this process may not write it, or the failed save's
// code; after a failure `tree` and `mark` may be anything.
LONG SaveRegistryFile(const std::filesystem::path& directory, Tree& tree, FileMark& mark,
                      const std::function<void(Tree& tree)>& layOver);

// Under the exclusive lock: loads the file as it is now, calls `change` on
// it and saves the tree; as SaveRegistryFile with a tree that marks no file.
LONG RewriteRegistryFile(const std::filesystem::path& directory,
                         const std::function<void(Tree& tree)>& change);

// ---- For tests only ----

// The steps of a save, in order. Until Renamed the file is the old one.
enum class SaveStep {
    CopyCreated, // an empty temporary file
    CopyWritten, // the new text written to it, not yet flushed
    CopyFlushed, // flushed, not yet renamed
    Renamed,     // the new file in place, the folder not yet flushed
    Saved,
};
using SaveStepHook = void (*)(SaveStep step);

// Calls `hook` at each step of every save from now on (null for none, as
// the product always runs), so that a test can end the process at one.
void SetSaveStepHookForTests(SaveStepHook hook);

// How many times this process has parsed a registry file's text into a
// tree, so that a test can see which calls read the file again.
std::size_t RegistryFileParsesForTests();

} // namespace handheld::registry
