// The device directory: the folder that is one simulated handheld (its
// registry file, its codec chip, its windows' sockets). Every process that
// names the same directory sees the same device.
//
// Only our own device is trusted, as ssh and tmux trust only their own
// folders: the device directory and every folder in it must be a directory
// (not a symbolic link, for the folders in it) owned by this process's user
// and writable by nobody else; its files are opened without following
// symbolic links, must be regular files of this user, and new ones are
// created exclusively. Anything else is refused with a one-line reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace handheld {

// Where the device directory is, as the environment names it, neither made
// nor checked: HANDHELD_DIR, or ${XDG_STATE_HOME:-$HOME/.local/state}/handheld
// when it is unset or empty. Read from the environment on every call, so a
// test may point the process at a fresh device before it touches one. The
// paths are taken only when they are absolute, so that no program makes
// folders wherever it happens to be started: a relative HANDHELD_DIR, or a
// relative HOME where it is needed, is refused; a relative XDG_STATE_HOME
// (or XDG_CACHE_HOME) is ignored, as the XDG base directory convention says.
struct DeviceLocation {
    std::filesystem::path directory;
    // For messages: "HANDHELD_DIR", or "the default: HANDHELD_DIR is not set"
    // (or "is empty"), with a relative XDG_STATE_HOME that was ignored.
    std::string how;
    // "/tmp/my-handheld (HANDHELD_DIR)"
    std::string Described() const;
};
// Throws std::runtime_error, saying why and how to mend it, when there is
// none to be had.
DeviceLocation LocateDevice();

// The device directory, created with mode 0700 on first use. Throws
// std::runtime_error, saying what is wrong and how to mend it, when there is
// none to be had, it is not to be trusted, or its path is too long for the
// sockets through which the device's processes reach each other (a device
// no program could use is not made).
std::filesystem::path DeviceDirectory();

// A folder of the device, such as "windows" or "power": created with mode
// 0700 when missing, refused as the device directory is.
std::filesystem::path DeviceFolder(const std::string& name);

// The same for those who only look: nothing is made, and nothing is returned
// when the device (or its folder) does not exist yet. One that exists is
// refused as above.
std::optional<std::filesystem::path> ExistingDeviceDirectory();
std::optional<std::filesystem::path> ExistingDeviceFolder(const std::string& name);

// What this user's programs remember of the machine they run on, whatever
// the device (the dialog font as measured from the machine's fonts):
// ${XDG_CACHE_HOME:-$HOME/.cache}/handheld, created and trusted as the device
// directory is, with ~/.cache (or XDG_CACHE_HOME) made when missing but
// nothing above it. Throws std::runtime_error with the reason when there is
// none, or when the folder above the user's caches (HOME) does not exist.
std::filesystem::path MachineCacheFolder();

// A file of the device, opened as the rules above say.
struct DeviceFile {
    int fd = -1;     // -1 when it could not be opened or was refused
    int error = 0;   // the errno of a failed open: ENOENT for a missing file
    std::string why; // one line naming the file and what is wrong with it
};

// `flags` are open(2)'s access flags, with O_CREAT to make the file (mode
// `mode`) when it is missing; O_NOFOLLOW and O_CLOEXEC are always added. A
// file that is there is never written through a symbolic link nor waited on
// (a FIFO): it must be a regular file of this user.
DeviceFile OpenDeviceFile(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// The longest name a process gives a socket of its own in a folder of the
// device ("power/4194304.sock.new"), for the start-up check's sake.
constexpr std::size_t kLongestSocketName = 22;

} // namespace handheld
