// A window line as another process might send it, on any bytes: a line that
// parses must be written back as a line that parses to the same window,
// with no control character in it; any text quoted must read back as it
// was; a whole reply read as a list must be the lines of it that parse.
#include "formats/window_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace handheld::gwes;

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool Same(const WindowLine& a, const WindowLine& b) {
    return a.handle == b.handle && a.shown == b.shown && a.className == b.className &&
           a.title == b.title;
}

// Whether `text` holds what a terminal obeys: C0 controls, DEL, or a C1
// control in UTF-8.
bool HoldsAControl(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && at + 1 < text.size() &&
            (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (std::optional<WindowLine> window = ParseWindowLine(input)) {
        const std::string written = FormatWindowLine(*window);
        if (HoldsAControl(written))
            Fault("a window line was written with a control character in it");
        std::optional<WindowLine> again = ParseWindowLine(written);
        if (!again || !Same(*again, *window))
            Fault("a window line read and written reads as another window");
    }

    const std::string quoted = QuoteText(input);
    if (HoldsAControl(quoted))
        Fault("a quoted text holds a control character");
    if (UnquoteText(quoted) != std::optional<std::string>(input))
        Fault("a quoted text does not read back as it was");

    std::size_t lines = 0;
    for (std::string_view rest = input; !rest.empty();) {
        std::size_t end = std::min(rest.find('\n'), rest.size());
        lines += ParseWindowLine(rest.substr(0, end)).has_value();
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (ParseWindowList(input).size() != lines)
        Fault("a list is not the lines of it that are windows");
    return 0;
}
