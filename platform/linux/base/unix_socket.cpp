/*
 * Closes sockets, fills in Unix socket addresses and checks which user is at the other end of a
 * connection.
 */
#include "base/unix_socket.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace handheld {

Socket::~Socket() {
    if (fd >= 0)
        close(fd);
}

bool UnixAddressOf(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // A path exactly as long as the array is refused too: the copy below includes the terminating
    // zero.
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool PeerIsThisUser(int connection) {
    ucred peer;
    socklen_t size = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == geteuid();
}

} // namespace handheld
