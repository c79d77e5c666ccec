// The registry file's reader on any bytes. Besides not faulting, whatever it
// reads must come back the same through the writer: the written text reads
// again, and writing that gives the same text, as the device's next save
// of an unchanged registry would.
#include "registry/reg_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace handheld::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Tree tree;
    std::string error;
    if (!ParseRegFile(bytes, tree, error))
        return 0;
    std::string written = FormatRegFile(tree);
    Tree again;
    if (!ParseRegFile(written, again, error)) {
        std::fprintf(stderr, "the written file does not read back: %s\n%s", error.c_str(),
                     written.c_str());
        std::abort();
    }
    if (FormatRegFile(again) != written) {
        std::fprintf(stderr, "the file read back writes differently:\n%s---\n%s", written.c_str(),
                     FormatRegFile(again).c_str());
        std::abort();
    }
    return 0;
}
