/*
 * Makes a close-on-exec Unix socket and connects it, giving -1 when the path makes no address or a
 * call fails; a socket that cannot connect is closed first.
 */
#include "testing/unix_client.h"

#include "base/unix_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace handheld::testing {

int ConnectUnix(const std::filesystem::path& path, int type) {
    sockaddr_un address;
    if (!UnixAddressOf(path, address))
        return -1;
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace handheld::testing
