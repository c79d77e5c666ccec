// The device's registry file, $HANDHELD_DIR/registry.reg, shared by every
// process of the device.
//
// Each read loads the whole file under a shared lock; each change loads it,
// changes the tree and saves it whole under an exclusive lock. The lock is
// flock on a separate file, registry.lock, because a save replaces
// registry.reg by rename: a temporary file in the same folder is written,
// fsynced and renamed over it, and the folder is fsynced, so a reader sees
// either the old file or the new one, never half of one.
//
// A missing file is an empty registry. A file that does not parse is never
// written over: it is renamed to registry.reg.bad-YYYYMMDD-HHMMSS (local
// time; "-2", "-3"... added when that name is taken), one line on stderr
// says why and where it went, and the registry starts empty.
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
// tree is saved. Returns what `change` returned, or ERROR_CANTREAD /
// ERROR_CANTWRITE / ERROR_REGISTRY_IO_FAILED when the file cannot be used.
LONG ChangeRegistry(const std::function<LONG(Tree& tree, bool& modified)>& change);

} // namespace handheld::registry
