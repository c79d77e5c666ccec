#include "gwes/remote/framing.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>

namespace handheld::gwes::remote {

namespace {

// Shifting sends the lowest byte first whatever the processor's own byte order: 0x0102 goes out as
// 02 01 00 00.
void AppendWord(std::string& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((word >> shift) & 0xFF));
}

std::uint32_t WordAt(const std::string& in, std::size_t at) {
    std::uint32_t word = 0;
    for (int byte = 0; byte < 4; ++byte)
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + byte])) << (8 * byte);
    return word;
}

// Waits until the socket is ready for `events`: Done, or why it never was.
FrameResult WaitFor(int socket, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry = {socket, events, 0};
        int ready = poll(&entry, 1, deadline.RemainingMs());
        if (ready > 0)
            return FrameResult::Done; // errors and hang-ups show in the next send or recv
        if (ready == 0)
            return FrameResult::TimedOut;
        if (errno != EINTR)
            return FrameResult::Failed;
    }
}

FrameResult WriteAll(int socket, const char* data, std::size_t size, const Deadline& deadline) {
    while (size > 0) {
        ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            FrameResult waited = WaitFor(socket, POLLOUT, deadline);
            if (waited != FrameResult::Done)
                return waited;
        } else if (errno == EPIPE || errno == ECONNRESET) {
            return FrameResult::Closed;
        } else if (errno != EINTR) {
            return FrameResult::Failed;
        }
    }
    return FrameResult::Done;
}

FrameResult ReadAll(int socket, char* data, std::size_t size, const Deadline& deadline) {
    while (size > 0) {
        ssize_t got = recv(socket, data, size, 0);
        if (got > 0) {
            data += got;
            size -= static_cast<std::size_t>(got);
        } else if (got == 0 || errno == ECONNRESET) {
            return FrameResult::Closed;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            FrameResult waited = WaitFor(socket, POLLIN, deadline);
            if (waited != FrameResult::Done)
                return waited;
        } else if (errno != EINTR) {
            return FrameResult::Failed;
        }
    }
    return FrameResult::Done;
}

} // namespace

std::size_t EncodedRequestSize(const Request& request) {
    std::size_t size = 0;
    // Four bytes of length for each string, empty ones included: {"ab", ""} takes 4 + 2 + 4 + 0 =
    // 10.
    for (const std::string& field : request)
        size += 4 + field.size();
    return size;
}

std::string EncodeRequest(const Request& request) {
    std::string payload;
    payload.reserve(EncodedRequestSize(request));
    for (const std::string& field : request) {
        AppendWord(payload, static_cast<std::uint32_t>(field.size()));
        payload += field;
    }
    return payload;
}

std::optional<Request> DecodeRequest(const std::string& payload) {
    Request request;
    std::size_t at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < 4)
            return std::nullopt;
        std::size_t length = WordAt(payload, at);
        at += 4;
        if (length > payload.size() - at)
            return std::nullopt;
        request.push_back(payload.substr(at, length));
        at += length;
    }
    return request;
}

std::string EncodeReply(const Reply& reply) {
    std::string payload;
    AppendWord(payload, static_cast<std::uint32_t>(reply.status));
    payload += reply.body;
    return payload;
}

std::optional<Reply> DecodeReply(const std::string& payload) {
    if (payload.size() < 4)
        return std::nullopt;
    Reply reply;
    reply.status = static_cast<std::int32_t>(WordAt(payload, 0));
    reply.body = payload.substr(4);
    return reply;
}

Deadline Deadline::After(int milliseconds) {
    Deadline deadline;
    if (milliseconds >= 0)
        deadline.at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return deadline;
}

int Deadline::RemainingMs() const {
    if (!at_)
        return -1;
    // Rounded up, so that 0.3 ms left gives 1 and not 0, which WaitFor would take for a deadline
    // already passed.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*at_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

FrameResult WriteFrame(int socket, const std::string& payload, const Deadline& deadline) {
    if (payload.size() > kMaxPayloadBytes)
        return FrameResult::TooLarge;
    std::string frame;
    frame.reserve(4 + payload.size());
    AppendWord(frame, static_cast<std::uint32_t>(payload.size()));
    frame += payload;
    return WriteAll(socket, frame.data(), frame.size(), deadline);
}

FrameResult ReadFrame(int socket, std::string& payload, const Deadline& deadline) {
    std::string header(4, '\0');
    FrameResult result = ReadAll(socket, header.data(), header.size(), deadline);
    if (result != FrameResult::Done)
        return result;
    std::uint32_t length = WordAt(header, 0);
    if (length > kMaxPayloadBytes)
        return FrameResult::TooLarge;
    payload.assign(length, '\0');
    return ReadAll(socket, payload.data(), length, deadline);
}

} // namespace handheld::gwes::remote
