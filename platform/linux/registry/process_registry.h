// The registry as this process sees it: for each device directory, the
// registry file loaded once into a tree (the view) with the changes this
// process has made and not yet saved (reg_changes.h) laid over it.
//
// The view is the process's, shared by all its threads and handles under
// one mutex: a change is seen at once by every call of the process, and by
// other processes once saved. It is loaded again only when the file is no
// longer the version it was read at (registry_store.h), as after another
// process's save, or after a save of this process failed. The device
// directory is looked up at each call, so that a test may change
// HANDHELD_DIR between calls.
//
// Saves: the view is written as it is while its file is current, else the
// pending changes are laid over the file as it is now, so that what other
// processes saved is kept. A save that fails keeps the changes pending for
// the next. What is pending at a normal exit (exit, or a return from main)
// is saved then; a process ended by a signal loses it, never the file.
#pragma once

#include "registry/reg_changes.h"
#include "registry/reg_tree.h"

#include <functional>
#include <optional>

namespace handheld::registry {

// Calls `look` with the view itself, not a copy, which it may look at only
// until it returns; other threads' calls wait meanwhile. Returns what `look`
// returned, or the file's error (registry_store.h).
LONG ReadRegistry(const std::function<LONG(const Tree& view)>& look);

// Calls `change` with the view. When it returns ERROR_SUCCESS having set
// `made`, that change is laid over the view and pending, or with `saveNow`
// saved at once with what was pending and kept only if the save works.
// Returns what `change` returned, the file's error, the failed save's code,
// or ERROR_CANTWRITE, said once, when this process may never write the file
// (registry_store.h).
LONG ChangeRegistry(
    const std::function<LONG(const Tree& view, std::optional<Change>& made)>& change, bool saveNow);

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
