// The terminal front end's input parser on any bytes. A terminal's bytes come
// in whatever pieces its reads give, so the events must not depend on them:
// the bytes fed at once and fed in pieces (their sizes set by the input's
// first byte) give the same events and leave the same sequence waiting. A
// mouse report's cell is never before the terminal's top left.
#include "display/terminal_input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace handheld::display;

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void Append(std::vector<TerminalEvent>& to, const std::vector<TerminalEvent>& events) {
    to.insert(to.end(), events.begin(), events.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    TerminalInput whole;
    std::vector<TerminalEvent> atOnce = whole.Feed(bytes);
    TerminalInput pieces;
    std::vector<TerminalEvent> inPieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        Append(inPieces, pieces.Feed(bytes.substr(at, piece)));
    if (atOnce != inPieces)
        Fault("the events depend on the pieces the bytes came in");
    if (whole.Waiting() != pieces.Waiting())
        Fault("what is left waiting depends on the pieces the bytes came in");

    Append(atOnce, whole.Expire());
    if (whole.Waiting())
        Fault("a sequence still waits once its time is up");
    for (const TerminalEvent& event : atOnce)
        if (event.key == TerminalKey::None && (event.column < 0 || event.row < 0))
            Fault("a mouse report on a cell before the top left");
    return 0;
}
