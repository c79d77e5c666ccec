// The device's registry file, $HANDHELD_DIR/registry.reg, shared by every
// process of the device.
//
// Each read loads the whole file under a shared lock; each change loads it,
// changes the tree and saves it whole under an exclusive lock. The lock is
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
// writes the file, since what it runs on did not come from it.
//
// A save that fails leaves the file as it was and says so on stderr, naming
// the file and the cause; the call returns ERROR_DISK_FULL (no room),
// ERROR_ACCESS_DENIED (a read-only or forbidden folder) or ERROR_CANTWRITE.
// A line identical to the last one this process said is not said again, so
// the several calls of one failing save of the settings make one line.
//
// The device directory is looked up at each operation, so tests can switch
// HANDHELD_DIR between them.
#pragma once

#include "registry/reg_tree.h"

#include <functional>

namespace handheld::registry {

// Loads the registry into `tree`. ERROR_SUCCESS, or ERROR_CANTREAD /
// ERROR_REGISTRY_IO_FAILED when the file or its lock cannot be used.
LONG ReadRegistry(Tree& tree);

// Loads the registry and calls `change` on it, all under the exclusive lock.
// When `change` returns ERROR_SUCCESS and has set its `modified` argument, the
// tree is saved. Returns what `change` returned, ERROR_CANTREAD /
// ERROR_REGISTRY_IO_FAILED when the file or its lock cannot be used, or the
// failed save's code.
LONG ChangeRegistry(const std::function<LONG(Tree& tree, bool& modified)>& change);

} // namespace handheld::registry
