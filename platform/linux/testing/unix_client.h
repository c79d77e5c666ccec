// A client of one of the device's Unix sockets, as a test plays one (an idle
// peer, a peer that breaks the wire format).
#pragma once

#include <filesystem>

namespace handheld::testing {

// A socket of `type` (SOCK_STREAM, SOCK_SEQPACKET) connected to `path`, or
// -1 when nothing listens there. The caller closes it.
int ConnectUnix(const std::filesystem::path& path, int type);

} // namespace handheld::testing
