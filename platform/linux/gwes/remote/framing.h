// How requests and replies travel over a window server's socket. Every message
// is one frame: a 32-bit little-endian length, then that many bytes. A
// request's bytes are its strings, each a 32-bit little-endian length and its
// bytes; a reply's are its status (32-bit little-endian, two's complement)
// and then its body. One connection carries one request and its reply.
#pragma once

#include "gwes/remote/window_server.h"

#include <chrono>
#include <optional>
#include <string>

namespace handheld::gwes::remote {

// The payload's size, so that a request too large is refused before it is
// built (a string of 4 GiB would not even fit its length word).
std::size_t EncodedRequestSize(const Request& request);
std::string EncodeRequest(const Request& request);
// Nothing when a string's length runs past the end.
std::optional<Request> DecodeRequest(const std::string& payload);
std::string EncodeReply(const Reply& reply);
// Nothing when the status is cut short.
std::optional<Reply> DecodeReply(const std::string& payload);

// The moment an exchange gives up; none for no limit.
class Deadline {
  public:
    static Deadline After(int milliseconds); // negative: never
    // Milliseconds left for poll(): -1 for no limit, 0 once passed.
    int RemainingMs() const;
    bool Passed() const { return RemainingMs() == 0; }

  private:
    std::optional<std::chrono::steady_clock::time_point> at_;
};

enum class FrameResult {
    Done,
    Closed,   // the peer closed or reset the connection, maybe mid-frame
    TimedOut, // the deadline passed
    TooLarge, // the frame announced more than kMaxMessageBytes
    Failed,   // any other socket error
};

// On a non-blocking socket: the whole frame, or the reason it did not travel.
FrameResult WriteFrame(int socket, const std::string& payload, const Deadline& deadline);
FrameResult ReadFrame(int socket, std::string& payload, const Deadline& deadline);

// The largest payload a frame may carry.
constexpr std::size_t kMaxPayloadBytes = kMaxMessageBytes - 4;

} // namespace handheld::gwes::remote
