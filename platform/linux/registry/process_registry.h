// The registry as this process sees it: the device's registry file with this
// process's changes that are not yet saved laid over it (reg_changes.h), and
// when those changes are saved.
//
// The pending changes belong to the process, not to a handle: one list for
// each device directory (looked up at each call, so that tests can switch
// HANDHELD_DIR between calls; a change stays with the device it was made
// on). Every call of this process, from any thread and through any handle,
// sees them at once; other processes see them once they are saved. A save
// lays all of them, whichever handle made them, over the file as it is at
// that moment, under the exclusive lock, so that what other processes saved
// meanwhile is kept and not overwritten by a stale copy.
//
// The file is parsed once, not at every call, and not at all while the
// process changes nothing and the file has its image (reg_image.h): calls
// then look at the image in place, and the first change builds the tree
// from it. For each device the process keeps its view, the file's tree with the pending changes
// laid over it, and lays each new change over the view as it is made. Calls look at the view in
// place while the file is the one it was read from (registry_store.h says how that is known). It is
// read again only when the file was replaced or changed, or when a save that failed may have left
// the view ahead of what is pending. A save writes the view as it is while the file is unchanged;
// when another process saved meanwhile, the file is parsed once under the lock and the pending
// changes laid over it. Either way the written tree is the view from then on, and the new file the
// one it belongs to, so that a process does not read again what it wrote itself.
//
// A save that fails keeps the pending changes: the process goes on seeing
// them, and the next save tries them again.
//
// Whatever is still pending when the process exits normally (exit, or a
// return from main) is saved then. A process killed or ended by a signal
// loses what is pending, but never the file, which a save replaces whole or
// not at all (registry_store.h). The sudden-end hooks do not save: a save
// takes locks and memory, which a signal handler may not.
#pragma once

#include "registry/reg_changes.h"
#include "registry/reg_tree.h"
#include "registry/registry_view.h"

#include <functional>
#include <optional>

namespace handheld::registry {

// Calls `look` with the registry file with this process's pending changes
// laid over it, the view itself rather than a copy, which it may look at
// only until it returns; calls of other threads wait meanwhile. Returns what
// `look` returned, or the file's error (registry_store.h).
LONG ReadRegistry(const std::function<LONG(const RegistryView& view)>& look);

// The same with the view as a whole tree, built first if the process had
// only the image, for what walks all of it.
LONG ReadRegistryTree(const std::function<LONG(const Tree& view)>& look);

// Calls `change` on the registry as this process sees it; when it returns
// ERROR_SUCCESS having set its `made` argument, that change is laid over
// the view and added to the pending ones, or with `saveNow` saved with them
// at once: the change is then added only if the save works. Returns what
// `change` returned, the file's error, the failed save's code, or
// ERROR_CANTWRITE, said once, when this process may never write the file
// (registry_store.h).
LONG ChangeRegistry(
    const std::function<LONG(const RegistryView& view, std::optional<Change>& made)>& change,
    bool saveNow);

// Saves the pending changes of the current device, if any: ERROR_SUCCESS,
// or the failed save's code, the changes then still pending.
LONG SaveRegistry();

// Saves what is pending on every device, as the process's start-up code
// does when the program returns. False when a change this process meant to
// be durable is not: the last save it tried failed (this one included), or
// a change was refused because the registry file could not be used; the
// process then ends with a status that says so.
bool SaveRegistryBeforeExit();

} // namespace handheld::registry
