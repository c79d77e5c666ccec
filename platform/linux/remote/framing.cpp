#include "remote/framing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>

namespace handheld::remote {

namespace {

void AppendWord(std::string& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((word >> shift) & 0xFF));
}

std::uint32_t WordAt(const char* bytes) {
    std::uint32_t word = 0;
    for (int byte = 0; byte < 4; ++byte)
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[byte])) << (8 * byte);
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

// The most one recv takes into a payload, so that a frame that announces much
// and sends little costs little.
constexpr std::size_t kReadChunk = 64 << 10;

// Reads into data[have..size) what is there; Done when full.
FrameResult ReadInto(int socket, char* data, std::size_t size, std::size_t& have) {
    while (have < size) {
        ssize_t got = recv(socket, data + have, size - have, 0);
        if (got > 0)
            have += static_cast<std::size_t>(got);
        else if (got == 0 || errno == ECONNRESET)
            return FrameResult::Closed;
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return FrameResult::Pending;
        else if (errno != EINTR)
            return FrameResult::Failed;
    }
    return FrameResult::Done;
}

} // namespace

std::size_t EncodedRequestSize(const Request& request) {
    std::size_t size = 0;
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
        std::size_t length = WordAt(payload.data() + at);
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
    reply.status = static_cast<std::int32_t>(WordAt(payload.data()));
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
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*at_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string SizeText(std::size_t bytes) {
    if (bytes % (1 << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (1 << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

FrameResult FrameReader::ReadSome(int socket) {
    if (headerHave_ < sizeof header_) {
        FrameResult header = ReadInto(socket, header_, sizeof header_, headerHave_);
        if (header != FrameResult::Done)
            return header;
        length_ = WordAt(header_);
        if (length_ > maxPayload_)
            return FrameResult::TooLarge;
    }
    for (;;) {
        std::size_t have = payload_.size();
        if (have == length_)
            return FrameResult::Done;
        payload_.resize(have + std::min(length_ - have, kReadChunk));
        FrameResult result = ReadInto(socket, payload_.data(), payload_.size(), have);
        payload_.resize(have);
        if (result != FrameResult::Done)
            return result;
    }
}

FrameWriter::FrameWriter(const std::string& payload, std::size_t maxPayload) {
    if (payload.size() > maxPayload) {
        tooLarge_ = true;
        return;
    }
    frame_.reserve(4 + payload.size());
    AppendWord(frame_, static_cast<std::uint32_t>(payload.size()));
    frame_ += payload;
}

FrameResult FrameWriter::WriteSome(int socket) {
    if (tooLarge_)
        return FrameResult::TooLarge;
    while (sent_ < frame_.size()) {
        ssize_t sent = send(socket, frame_.data() + sent_, frame_.size() - sent_, MSG_NOSIGNAL);
        if (sent > 0)
            sent_ += static_cast<std::size_t>(sent);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return FrameResult::Pending;
        else if (errno == EPIPE || errno == ECONNRESET)
            return FrameResult::Closed;
        else if (errno != EINTR)
            return FrameResult::Failed;
    }
    return FrameResult::Done;
}

FrameResult WriteFrame(int socket, const std::string& payload, std::size_t maxPayload,
                       const Deadline& deadline) {
    FrameWriter writer(payload, maxPayload);
    for (;;) {
        FrameResult result = writer.WriteSome(socket);
        if (result != FrameResult::Pending)
            return result;
        if ((result = WaitFor(socket, POLLOUT, deadline)) != FrameResult::Done)
            return result;
    }
}

FrameResult ReadFrame(int socket, std::string& payload, std::size_t maxPayload,
                      const Deadline& deadline, bool* begun) {
    FrameReader reader(maxPayload);
    FrameResult result;
    for (;;) {
        if ((result = reader.ReadSome(socket)) != FrameResult::Pending)
            break;
        if ((result = WaitFor(socket, POLLIN, deadline)) != FrameResult::Done)
            break;
    }
    if (result == FrameResult::Done)
        payload = std::move(reader.Payload());
    if (begun)
        *begun = reader.Begun();
    return result;
}

} // namespace handheld::remote
