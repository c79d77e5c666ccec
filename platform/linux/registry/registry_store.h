// The device's registry file, $HANDHELD_DIR/registry.reg, shared by every
// process of the device.
//
// A read loads the whole file under a shared lock; a save loads it again,
// changes the tree and writes it whole under an exclusive lock, so that what
// other processes saved since the last read is kept. The lock is
// flock on a separate file, registry.lock, because a save replaces
// registry.reg by rename: a temporary file in the same folder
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

#include "registry/reg_tree.h"

#include <cstddef>
#include <filesystem>
#include <functional>

namespace handheld::registry {

// A Pocket PC's whole registry, exported as text, is a few megabytes at most;
// nothing the device holds comes near 16 MiB. A larger file is not a registry
// (or a stream such as /dev/zero behind the name), and since a load takes the
// whole file into memory it is refused unread.
constexpr std::size_t kMaxRegistryFileSize = 16u << 20;

// Loads the registry file of the device in `directory` into `tree`.
// ERROR_SUCCESS, or ERROR_CANTREAD / ERROR_REGISTRY_IO_FAILED when the file
// or its lock cannot be used.
LONG ReadRegistryFile(const std::filesystem::path& directory, Tree& tree);

// ERROR_SUCCESS when this process may write the file; ERROR_CANTWRITE, said
// once, when it could not load it and so must never write it.
LONG CheckRegistryWritable(const std::filesystem::path& directory);

// Under the exclusive lock: loads the file as it is now, calls `change` on
// it and saves the tree. ERROR_SUCCESS, ERROR_CANTREAD /
// ERROR_REGISTRY_IO_FAILED when the file or its lock cannot be used,
// ERROR_CANTWRITE when this process may not write it, or the failed save's
// code.
LONG RewriteRegistryFile(const std::filesystem::path& directory,
                         const std::function<void(Tree& tree)>& change);

// ---- For tests only ----

// The steps of a save, in order. Until Renamed the file is the old one.
enum class SaveStep {
    CopyCreated, // an empty temporary file
    CopyWritten, // the new text written to it, not yet flushed
    CopyFlushed, // flushed and closed, not yet renamed
    Renamed,     // the new file in place, the folder not yet flushed
    Saved,
};
using SaveStepHook = void (*)(SaveStep step);

// Calls `hook` at each step of every save from now on (null for none, as
// the product always runs), so that a test can end the process at one.
void SetSaveStepHookForTests(SaveStepHook hook);

} // namespace handheld::registry
