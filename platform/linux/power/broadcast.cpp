// The sending side of power broadcasts: every process socket in the device's
// power folder gets the request, and the broadcaster waits for each one's
// count of queues that took the record.
#include "power/broadcast_channel.h"
#include "power/power_manager.h"

#include "base/device_directory.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace handheld::power {

namespace detail {

namespace {

void PutWord(std::vector<std::uint8_t>& packet, std::uint32_t word) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&word);
    packet.insert(packet.end(), bytes, bytes + sizeof word);
}

std::uint32_t WordAt(const std::uint8_t* packet, std::size_t index) {
    std::uint32_t word;
    std::memcpy(&word, packet + index * sizeof word, sizeof word);
    return word;
}

} // namespace

std::vector<std::uint8_t> EncodeRequest(const Request& request) {
    std::vector<std::uint8_t> packet;
    PutWord(packet, kRequestMagic);
    PutWord(packet, request.kind);
    PutWord(packet, request.flags);
    PutWord(packet, static_cast<std::uint32_t>(request.state.size()));
    for (wchar_t c : request.state)
        PutWord(packet, static_cast<std::uint32_t>(c));
    return packet;
}

bool DecodeRequest(const std::uint8_t* packet, std::size_t size, Request& request) {
    if (size < kRequestHeaderBytes || WordAt(packet, 0) != kRequestMagic)
        return false;
    std::uint32_t length = WordAt(packet, 3);
    if (length > kMaxStateNameLength || size != kRequestHeaderBytes + length * 4)
        return false;
    request.kind = WordAt(packet, 1);
    request.flags = WordAt(packet, 2);
    request.state.clear();
    for (std::uint32_t i = 0; i < length; ++i)
        request.state.push_back(static_cast<wchar_t>(WordAt(packet, 4 + i)));
    return true;
}

std::filesystem::path SocketPathOf(const std::filesystem::path& folder, pid_t pid) {
    return folder / (std::to_string(pid) + kSocketSuffix);
}

void LimitExchangeTime(int connection, int seconds) {
    timeval limit{seconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

} // namespace detail

namespace {

using namespace detail;

// A broadcaster waits this long for one process to fill its queues; a
// process that is stopped (SIGSTOP, a debugger) then counts as taking nothing.
constexpr int kReplySeconds = 5;

// How many queues of the process behind `path` took the request.
std::size_t SendTo(const std::filesystem::path& path, const std::vector<std::uint8_t>& packet) {
    sockaddr_un address;
    if (!UnixAddressOf(path, address))
        return 0;
    Socket connection(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (connection.fd < 0)
        throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    if (connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A listener's socket takes its name only once it listens and loses
        // it before it closes, so a socket that refuses is one whose process
        // died without tidying up.
        if (errno == ECONNREFUSED)
            unlink(path.c_str());
        return 0;
    }
    if (!PeerIsThisUser(connection.fd))
        return 0;
    LimitExchangeTime(connection.fd, kReplySeconds);
    if (send(connection.fd, packet.data(), packet.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(packet.size()))
        return 0;
    std::uint32_t taken = 0;
    if (recv(connection.fd, &taken, sizeof taken, 0) != static_cast<ssize_t>(sizeof taken))
        return 0;
    return taken;
}

} // namespace

std::filesystem::path PowerFolder() {
    // Private to the device's user like the device itself: its sockets put
    // messages into the programs' queues.
    return DeviceFolder("power");
}

std::size_t Broadcast(DWORD kind, DWORD flags, const std::wstring& state) {
    if (state.size() > kMaxStateNameLength)
        throw std::invalid_argument("the state name is longer than " +
                                    std::to_string(kMaxStateNameLength) + " characters");
    const std::vector<std::uint8_t> packet = EncodeRequest(Request{kind, flags, state});
    std::filesystem::path folder = PowerFolder();
    std::size_t taken = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // "<pid>.sock"; a listener's socket before it listens is
        // "<pid>.sock.new" and is passed over.
        if (entry->path().extension() == kSocketSuffix)
            taken += SendTo(entry->path(), packet);
    }
    if (error)
        throw std::runtime_error("cannot list " + folder.string() + ": " + error.message());
    return taken;
}

} // namespace handheld::power
