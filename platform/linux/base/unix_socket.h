// What the device's processes share to reach each other over Unix sockets in
// the device directory (window servers, power notifications).
#pragma once

#include <filesystem>
#include <sys/un.h>

namespace handheld {

// A socket descriptor, closed on every path out.
struct Socket {
    int fd;
    explicit Socket(int descriptor) : fd(descriptor) {}
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// False when the path does not fit a socket address.
bool UnixAddressOf(const std::filesystem::path& path, sockaddr_un& address);

// Whether the process at the other end of a connected Unix socket runs as
// this one's user: the device's sockets serve its own user only.
bool PeerIsThisUser(int connection);

} // namespace handheld
