// Where window servers listen: every process with a top-level window has a
// Unix stream socket windows/<pid>.sock in the device directory.
#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace handheld::remote {

// The device's folder of window servers' sockets, made when missing (a
// server's). Throws std::runtime_error, saying why, when the device cannot
// be used (base/device_directory.h).
std::filesystem::path WindowsFolder();
// The same for clients, which make nothing: none when the device, or its
// folder, does not exist yet (no process of it has served windows).
std::optional<std::filesystem::path> ExistingWindowsFolder();

std::filesystem::path SocketPathOf(const std::filesystem::path& folder, pid_t pid);
// The pid a socket's file name gives; nothing for any other file.
std::optional<pid_t> PidOfSocketName(const char* name);

} // namespace handheld::remote
