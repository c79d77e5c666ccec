// A spy line as a process of the device might write it, on any bytes: a
// line that parses must be written back as a line that parses to the same
// line.
#include "formats/spy_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace handheld::gwes;

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (std::optional<SpyLine> line = ParseSpyLine(input)) {
        std::optional<SpyLine> again = ParseSpyLine(FormatSpyLine(*line));
        if (!again || !(*again == *line))
            Fault("a spy line read and written reads as another line");
    }
    return 0;
}
