// What a window server reads from a client, and a client from a server, on
// any bytes: the frames as they come over a socket in pieces, and the
// request and reply each frame's payload decodes to.
//
// The input's first byte sets the pieces' sizes; the rest is the byte stream.
// It goes, piece by piece, into one end of a socket pair, and frames are
// gathered from the other end as a connection's frames are, one after
// another. Each frame gathered must be the bytes its length word announced;
// a stream that ends mid-frame must read as closed; a request or reply that
// decodes must encode to its payload again.
#include "remote/framing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace handheld::remote;

namespace {

// Small, so that the limit is met often.
constexpr std::size_t kMaxPayload = 512;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckDecoding(const std::string& payload) {
    if (std::optional<Request> request = DecodeRequest(payload)) {
        if (EncodeRequest(*request) != payload)
            Fault("a decoded request encodes to other bytes");
        if (EncodedRequestSize(*request) != payload.size())
            Fault("a decoded request's size is not its payload's");
    }
    if (std::optional<Reply> reply = DecodeReply(payload)) {
        if (EncodeReply(*reply) != payload)
            Fault("a decoded reply encodes to other bytes");
    }
}

std::uint32_t LengthAt(const std::string& stream, std::size_t at) {
    std::uint32_t length = 0;
    for (int byte = 0; byte < 4; ++byte)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(stream[at + byte]))
                  << (8 * byte);
    return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 32;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckDecoding(stream);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0)
        Fault("no socket pair");
    FrameReader reader(kMaxPayload);
    std::size_t frameStart = 0; // where the frame being gathered starts in the stream
    bool tooLarge = false;
    auto gather = [&]() {
        for (;;) {
            FrameResult result = reader.ReadSome(ends[1]);
            if (result != FrameResult::Done)
                return result;
            std::size_t length = LengthAt(stream, frameStart);
            if (reader.Payload() != stream.substr(frameStart + 4, length))
                Fault("a frame gathered is not the bytes its length announced");
            CheckDecoding(reader.Payload());
            frameStart += 4 + length;
            reader = FrameReader(kMaxPayload);
        }
    };
    for (std::size_t at = 0; at < stream.size() && !tooLarge; at += piece) {
        std::string bytes = stream.substr(at, piece);
        if (write(ends[0], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            Fault("the socket took less than a piece");
        FrameResult result = gather();
        if (result == FrameResult::TooLarge) {
            if (LengthAt(stream, frameStart) <= kMaxPayload)
                Fault("a frame within the limit was refused as too large");
            tooLarge = true; // the connection is dropped there
        } else if (result != FrameResult::Pending) {
            Fault("an open socket with no more bytes did not read as pending");
        }
    }
    if (!tooLarge) {
        shutdown(ends[0], SHUT_WR);
        FrameResult result = gather();
        if (result != FrameResult::Closed)
            Fault("a stream that ended did not read as closed");
        if (reader.Begun() != (frameStart < stream.size()))
            Fault("a frame cut short was not seen as begun, or one never begun was");
    }
    close(ends[0]);
    close(ends[1]);
    return 0;
}
