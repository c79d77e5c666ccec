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

// What the process holds of one device's registry.
struct Device {
    Changes pending;
    // The file's tree, as of `version`, with `pending` laid over it; read
    // again whenever that version is no longer current.
    Tree view;
    FileVersion version;
};

struct Pending {
    // Held through every read, change and save: a change is checked against
    // the view and added as one step, and a save takes all that was pending.
    std::mutex mutex;
    std::map<std::string, Device> devices; // by device directory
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
// save, and its views hold them: the child starts with none, as any other
// process of the device does.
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

// Runs `step`, which changes the device's view; should it throw (out of
// memory), the view may be half changed, and is read again at the next call.
template <typename Step> LONG ChangingView(Device& device, Step step) {
    try {
        return step();
    } catch (...) {
        device.version.Clear();
        throw;
    }
}

// Makes the device's view that of its file as it is now, reading the file
// only when it is not the version the view was made from.
LONG CurrentView(Device& device, const fs::path& directory) {
    if (device.version.IsCurrent(directory))
        return ERROR_SUCCESS;
    return ChangingView(device, [&]() -> LONG {
        if (LONG error = LoadRegistryFile(directory, device.view, device.version))
            return error;
        device.pending.ApplyTo(device.view);
        return ERROR_SUCCESS;
    });
}

// Saves `changes`, all that is pending for the device and more, which the
// view already holds; once they are on disk nothing is pending there. After
// a failure the view may hold a change that is not pending, or be another
// file's: it is read again at the next call. Called with the mutex held.
LONG Save(Pending& pending, Device& device, const fs::path& directory, const Changes& changes) {
    LONG result = ChangingView(device, [&] {
        return SaveRegistryFile(directory, device.view, device.version,
                                [&](Tree& tree) { changes.ApplyTo(tree); });
    });
    if (result == ERROR_SUCCESS)
        device.pending = Changes();
    else
        device.version.Clear();
    pending.lastSaveFailed = result != ERROR_SUCCESS;
    return result;
}

// Saves one device's pending changes, if any.
LONG SaveDevice(Pending& pending, const std::string& directory) {
    auto found = pending.devices.find(directory);
    if (found == pending.devices.end() || found->second.pending.Empty())
        return ERROR_SUCCESS;
    return Save(pending, found->second, directory, found->second.pending);
}

// Saves every device's pending changes; false when the last save failed.
// A save that fails here has said why on stderr.
bool SaveAll() {
    PendingHold hold;
    Pending& pending = *hold;
    for (auto& [directory, device] : pending.devices) {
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

LONG ReadRegistry(const std::function<LONG(const Tree& view)>& look) {
    PendingHold hold;
    fs::path directory = DeviceDirectory();
    Device& device = (*hold).devices[directory.string()];
    if (LONG error = CurrentView(device, directory))
        return error;
    return look(device.view);
}

LONG ChangeRegistry(
    const std::function<LONG(const Tree& view, std::optional<Change>& made)>& change,
    bool saveNow) {
    PendingHold hold;
    Pending& pending = *hold;
    fs::path directory = DeviceDirectory();
    Device& device = pending.devices[directory.string()];
    if (LONG error = CurrentView(device, directory)) {
        pending.lastSaveFailed = true;
        return error;
    }
    std::optional<Change> made;
    LONG result = change(device.view, made);
    if (result != ERROR_SUCCESS || !made)
        return result;
    if (LONG refused = CheckRegistryWritable(directory)) {
        pending.lastSaveFailed = true;
        return refused;
    }
    if (saveNow) {
        Changes withThis = device.pending;
        withThis.Add(*made);
        ChangingView(device, [&] {
            made->ApplyTo(device.view);
            return ERROR_SUCCESS;
        });
        return Save(pending, device, directory, withThis);
    }
    ChangingView(device, [&] {
        made->ApplyTo(device.view);
        device.pending.Add(std::move(*made));
        return ERROR_SUCCESS;
    });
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
