// How requests and replies travel over a window server's socket. Every message
// is one frame: a 32-bit little-endian length, then that many bytes. A
// request's bytes are its strings, each a 32-bit little-endian length and its
// bytes; a reply's are its status (32-bit little-endian, two's complement)
// and then its body. A connection carries one request at a time: the next
// one goes once the reply to the last has come.
#pragma once

#include "remote/request.h"

#include <chrono>
#include <optional>
#include <string>

namespace handheld::remote {

// The payload's size, so that a request too large is refused before it is
// built (a string of 4 GiB would not even fit its length word).
std::size_t EncodedRequestSize(const Request& request);
std::string EncodeRequest(const Request& request);
// Nothing when a string's length runs past the end.
std::optional<Request> DecodeRequest(const std::string& payload);
std::string EncodeReply(const Reply& reply);
// Nothing when the status is cut short.
std::optional<Reply> DecodeReply(const std::string& payload);

// The largest payloads a request's and a reply's frame may carry.
constexpr std::size_t kMaxRequestPayload = kMaxRequestBytes - 4;
constexpr std::size_t kMaxReplyPayload = kMaxReplyBytes - 4;

// "64 KiB", "1 MiB": a limit as the reasons name it.
std::string SizeText(std::size_t bytes);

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
    Pending,  // the socket has nothing more for now (or no room): try again when it is ready
    Closed,   // the peer closed or reset the connection, maybe mid-frame
    TimedOut, // the deadline passed
    TooLarge, // the frame announced more than its limit
    Failed,   // any other socket error
};

// One frame coming in on a non-blocking socket, gathered as its bytes arrive;
// room is made only for the bytes that have come.
class FrameReader {
  public:
    explicit FrameReader(std::size_t maxPayload) : maxPayload_(maxPayload) {}
    // Takes what the socket holds now, without waiting: Done once the frame
    // is whole (nothing past it is read), Pending when more is to come.
    FrameResult ReadSome(int socket);
    std::string& Payload() { return payload_; }
    // Whether any byte of the frame has come.
    bool Begun() const { return headerHave_ > 0; }

  private:
    std::size_t maxPayload_;
    char header_[4] = {};
    std::size_t headerHave_ = 0;
    std::size_t length_ = 0;
    std::string payload_;
};

// One frame going out on a non-blocking socket, as the peer takes it.
class FrameWriter {
  public:
    // Nothing goes out of a payload beyond `maxPayload`: WriteSome says TooLarge.
    FrameWriter(const std::string& payload, std::size_t maxPayload);
    // Sends what the socket takes now, without waiting: Done once all is out.
    FrameResult WriteSome(int socket);

  private:
    std::string frame_;
    std::size_t sent_ = 0;
    bool tooLarge_ = false;
};

// On a non-blocking socket, waiting at most until the deadline: the whole
// frame, or the reason it did not travel; `begun`, when given, says whether
// any byte of a frame that did not come whole had come.
FrameResult WriteFrame(int socket, const std::string& payload, std::size_t maxPayload,
                       const Deadline& deadline);
FrameResult ReadFrame(int socket, std::string& payload, std::size_t maxPayload,
                      const Deadline& deadline, bool* begun = nullptr);

} // namespace handheld::remote
