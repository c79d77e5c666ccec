// The registry file's image on any bytes, sealed as a save seals them and
// stamped as they say, so that what is fuzzed is the records, not the
// checksum. Besides not faulting: the lookups end, and a tree built from
// the image makes an image that builds the same tree again.
#include "registry/reg_file.h"
#include "registry/reg_image.h"
#include "registry/registry_view.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace handheld::registry;

namespace {

constexpr std::size_t kHeaderSize = 96;
constexpr std::size_t kStampAt = 24;

ImageStamp StampIn(const std::string& bytes) {
    ImageStamp stamp;
    const char* at = bytes.data() + kStampAt;
    std::memcpy(&stamp.device, at, 8);
    std::memcpy(&stamp.inode, at + 8, 8);
    std::memcpy(&stamp.size, at + 16, 8);
    std::memcpy(&stamp.mtimeSeconds, at + 24, 8);
    std::memcpy(&stamp.mtimeNanoseconds, at + 32, 8);
    std::memcpy(&stamp.ctimeSeconds, at + 40, 8);
    std::memcpy(&stamp.ctimeNanoseconds, at + 48, 8);
    return stamp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() < kHeaderSize)
        return 0;
    std::uint64_t total = bytes.size();
    std::memcpy(&bytes[16], &total, sizeof total);
    SealRegImage(bytes);
    ImageStamp stamp = StampIn(bytes);
    std::string why;
    std::optional<RegImage> image = RegImage::Parse(bytes, stamp, why);
    if (!image)
        return 0;
    RegistryView view(*image);
    for (const wchar_t* path :
         {L"HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER",
          L"HKEY_CURRENT_USER\\A\\B\\C"}) {
        view.KeyExists(path);
        view.Spelling(path);
        view.FindValue(path, L"Enabled");
        view.FindValue(path, L"");
    }
    Tree tree;
    if (!image->CopyTo(tree, why))
        return 0;
    std::optional<RegImage> again = RegImage::Parse(FormatRegImage(tree, stamp), stamp, why);
    Tree copy;
    if (!again || !again->CopyTo(copy, why) || FormatRegFile(copy) != FormatRegFile(tree)) {
        std::fprintf(stderr, "a tree built from an image does not come back through one: %s\n",
                     why.c_str());
        std::abort();
    }
    return 0;
}
