// What a process's power listener reads from a broadcaster, on any packet:
// a packet that decodes as a request is exactly the packet that request
// encodes to, and its state name is within the longest a broadcast carries.
#include "power/broadcast_channel.h"
#include "power/power_manager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace handheld::power;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The listener receives into a buffer one byte longer than the longest
    // request, so a packet never passes that.
    if (size > detail::kRequestHeaderBytes + kMaxStateNameLength * 4 + 1)
        return 0;
    // recv fills a buffer of its own; a copy gives the decoder a packet with
    // no bytes readable past its end.
    std::vector<std::uint8_t> packet(data, data + size);
    detail::Request request;
    if (!detail::DecodeRequest(packet.data(), packet.size(), request))
        return 0;
    if (request.state.size() > kMaxStateNameLength) {
        std::fprintf(stderr, "a request decoded with a state name too long\n");
        std::abort();
    }
    if (detail::EncodeRequest(request) != packet) {
        std::fprintf(stderr, "a decoded request encodes to another packet\n");
        std::abort();
    }
    return 0;
}
