#include "base/file_descriptor.h"

#include <unistd.h>

namespace handheld {

void FileDescriptor::Reset(int fd) {
    // close() is not retried on EINTR: on Linux the descriptor is gone
    // whatever it returns, and a retry could close one another thread
    // has just been given.
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd < 0 ? -1 : fd;
}

} // namespace handheld
