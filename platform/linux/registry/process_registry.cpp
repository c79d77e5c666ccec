#include "registry/process_registry.h"

#include "base/device_directory.h"
#include "registry/registry_store.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace handheld::registry {

namespace {

namespace fs = std::filesystem;

struct Pending {
    // Held through every read, change and save: a change is checked against
    // the view and added as one step, and a save takes all that was pending.
    std::mutex mutex;
    std::map<std::string, Changes> devices; // by device directory
    pid_t owner = getpid();
    bool savedAtExit = false;
    // Whether the last change this process tried to make durable failed:
    // its save failed, or the registry file could not be used for it.
    bool lastSaveFailed = false;
};

Pending& Instance() {
    static Pending* pending = new Pending; // outlives static destructors
    return *pending;
}

// The pending changes, held for as long as this lives. A child of fork has
// its parent's memory, but the parent's pending changes are the parent's to
// save: the child starts with none, as any other process of the device does.
class PendingHold {
  public:
    PendingHold() : pending_(Instance()), hold_(pending_.mutex) {
        if (pending_.owner != getpid()) {
            pending_.devices.clear();
            pending_.owner = getpid();
            pending_.lastSaveFailed = false;
        }
    }
    Pending& operator*() const { return pending_; }

  private:
    Pending& pending_;
    std::lock_guard<std::mutex> hold_;
};

// Saves `changes`, all that is pending for the device and more; once they
// are on disk nothing is pending there. Called with the mutex held.
LONG Save(Pending& pending, const std::string& directory, const Changes& changes) {
    LONG result = RewriteRegistryFile(directory, [&](Tree& tree) { changes.ApplyTo(tree); });
    if (result == ERROR_SUCCESS)
        pending.devices.erase(directory);
    pending.lastSaveFailed = result != ERROR_SUCCESS;
    return result;
}

// Saves one device's pending changes, if any.
LONG SaveDevice(Pending& pending, const std::string& directory) {
    auto found = pending.devices.find(directory);
    if (found == pending.devices.end() || found->second.Empty())
        return ERROR_SUCCESS;
    return Save(pending, directory, found->second);
}

// Saves every device's pending changes; false when the last save failed.
// A save that fails here has said why on stderr.
bool SaveAll() {
    PendingHold hold;
    Pending& pending = *hold;
    for (auto device = pending.devices.begin(); device != pending.devices.end();) {
        std::string directory = (device++)->first; // SaveDevice may erase it
        try {
            SaveDevice(pending, directory);
        } catch (...) { // exit goes on whatever a device does
            pending.lastSaveFailed = true;
        }
    }
    return !pending.lastSaveFailed;
}

// The values set through a key that the program never closed are saved as
// it exits, whichever way it exits normally.
void SaveAtExit() {
    SaveAll();
}

} // namespace

LONG ReadRegistry(Tree& view) {
    PendingHold hold;
    Pending& pending = *hold;
    fs::path directory = DeviceDirectory();
    if (LONG error = ReadRegistryFile(directory, view))
        return error;
    auto found = pending.devices.find(directory.string());
    if (found != pending.devices.end())
        found->second.ApplyTo(view);
    return ERROR_SUCCESS;
}

LONG ChangeRegistry(const std::function<LONG(Tree& view, std::optional<Change>& made)>& change,
                    bool saveNow) {
    PendingHold hold;
    Pending& pending = *hold;
    fs::path directory = DeviceDirectory();
    Tree view;
    if (LONG error = ReadRegistryFile(directory, view)) {
        pending.lastSaveFailed = true;
        return error;
    }
    Changes& changes = pending.devices[directory.string()];
    changes.ApplyTo(view);
    std::optional<Change> made;
    LONG result = change(view, made);
    if (result != ERROR_SUCCESS || !made)
        return result;
    if (LONG refused = CheckRegistryWritable(directory)) {
        pending.lastSaveFailed = true;
        return refused;
    }
    if (saveNow) {
        Changes withThis = changes;
        withThis.Add(std::move(*made));
        return Save(pending, directory.string(), withThis);
    }
    changes.Add(std::move(*made));
    if (!pending.savedAtExit)
        pending.savedAtExit = std::atexit(SaveAtExit) == 0;
    return ERROR_SUCCESS;
}

LONG SaveRegistry() {
    PendingHold hold;
    Pending& pending = *hold;
    return SaveDevice(pending, DeviceDirectory().string());
}

bool SaveRegistryBeforeExit() {
    return SaveAll();
}

} // namespace handheld::registry
