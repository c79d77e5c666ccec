// Inside the power manager: what goes over a process's power socket, and the
// socket's place. A broadcaster connects to <pid>.sock (a SOCK_SEQPACKET
// socket), sends one request packet and reads one reply packet:
//   request: magic, kind, flags, the state name's length in characters, then
//            the name's characters as 32-bit code points (no terminator);
//   reply:   the number of queues of that process that took the record.
// Or it sends a drain question, the one word kDrainQuestionMagic, and reads
// one word back: 1 when every queue the process registered is drained (its
// reader has handled all it was given and waits for the next), 0 when not.
// A request whose broadcaster hung up before it was read (it gave up
// waiting on a process that was stopped or busy) is still delivered once the
// process reads it, as the device's queues hold a notification for a process
// that is not running; the broadcaster counted it as taken by nobody.
// Both ends are processes of one user on one host, so the words are native.
#pragma once

// Broadcasts are between the processes of the device's own user; a socket's
// other end of another user is refused, either way round (base/unix_socket.h).

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace handheld::power::detail {

constexpr std::uint32_t kRequestMagic = 0x52575048; // "HPWR"
constexpr std::size_t kRequestHeaderBytes = 4 * sizeof(std::uint32_t);
constexpr std::uint32_t kDrainQuestionMagic = 0x51445048; // "HPDQ"

struct Request {
    DWORD kind;
    DWORD flags;
    std::wstring state;
};

std::vector<std::uint8_t> EncodeRequest(const Request& request);
// False when the packet is not a whole request.
bool DecodeRequest(const std::uint8_t* packet, std::size_t size, Request& request);

std::vector<std::uint8_t> EncodeDrainQuestion();
bool IsDrainQuestion(const std::uint8_t* packet, std::size_t size);

constexpr const char* kSocketSuffix = ".sock";
std::filesystem::path SocketPathOf(const std::filesystem::path& folder, pid_t pid);

// A process's listener serves this many connections at once (a new one pushes
// out the one waiting longest) and drops one that has sent no request for
// kListenerSilenceMs, so that idle connections never hold a broadcast up.
constexpr std::size_t kMaxListenerConnections = 32;
constexpr int kListenerSilenceMs = 2000;

// A broadcaster talks to every process at once and waits this long for all
// of them together: a process that is stopped (SIGSTOP, a debugger) costs
// the broadcast this once and counts as taking nothing.
constexpr int kBroadcastMs = 3000;

// Puts the record in this process's registered queues whose masks match;
// how many took it. Called by this process's listener.
std::size_t DeliverHere(const Request& request);

} // namespace handheld::power::detail
