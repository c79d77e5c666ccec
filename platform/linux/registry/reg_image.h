// The registry file's image: its tree in a binary form that is read in
// place, so that a process that starts on a large registry finds its keys
// and values without parsing the whole text first.
//
// A save writes the image beside the text file it has just put in place
// (registry_store.h), stamped with that file's device, inode, size and
// times. A load uses the image only while the text file is the one stamped
// and the image checks out whole: its checksum, its size, and its parts
// where its counts put them. Each record is checked as a lookup reads it,
// and all of them before a tree is built from the image. Anything else (no
// image, an image of an older file, one cut short or damaged by a crash,
// since it is not flushed to disk) and the text is parsed as before: the
// image is only ever a faster way to the same tree, never the registry
// itself.
//
// Layout, little-endian, every number a u32 but where the header says u64:
//   header   "HHREGIM1", checksum (u64, of every byte after it), total size
//            (u64), the stamp (u64 device, inode and size; i64 seconds and
//            nanoseconds of mtime and of ctime), then the counts of keys,
//            values and index slots and the size of the names' and data's
//            bytes
//   keys     parent (0xFFFFFFFF for a root), name offset and size, first
//            value, value count; in the tree's order, parents first
//   values   name offset and size, type, data offset and size; each key's
//            values together, in their order
//   slots    the key index, open-addressed by the hash of the parent's
//            number and the folded name (linear probing): a key's number
//            plus one, 0 for an empty slot; a power of two in size, with
//            at least one slot empty
//   bytes    the UTF-8 names and the data that the records point into
#pragma once

#include "registry/reg_tree.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace handheld::registry {

// Which text file an image was made of.
struct ImageStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
    std::int64_t ctimeSeconds = 0, ctimeNanoseconds = 0;

    static ImageStamp Of(const struct stat& status);
    bool operator==(const ImageStamp& other) const;
};

// A value's type and data, where the view that found it holds them.
struct ValueBytes {
    DWORD type = REG_NONE;
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// The image of `tree`, stamped for the text file `stamp` names; sealed.
std::string FormatRegImage(const Tree& tree, const ImageStamp& stamp);

// Sets the checksum of an image's bytes (which must hold a whole header).
void SealRegImage(std::string& bytes);

class RegImage {
  public:
    using KeyNumber = std::uint32_t;
    static constexpr KeyNumber kNone = 0xFFFFFFFFu;

    // The image in `bytes` when it checks out and is of the file `stamp`
    // names; else nothing, with `why` saying what is wrong with it.
    static std::optional<RegImage> Parse(std::string bytes, const ImageStamp& stamp,
                                         std::string& why);
    // The same with bytes held elsewhere (a mapping of the file), kept for
    // as long as the image by `keeper`.
    static std::optional<RegImage> Parse(std::string_view bytes, std::shared_ptr<const void> keeper,
                                         const ImageStamp& stamp, std::string& why);

    // The key `name` directly below `parent`, or with kNone the root of that
    // name; kNone when there is none.
    KeyNumber FindSubkey(KeyNumber parent, std::wstring_view name) const;
    // The key at the full path, or kNone.
    KeyNumber FindKey(std::wstring_view path) const;
    std::wstring KeyName(KeyNumber key) const;
    // The key's value of that name, pointing into the image.
    std::optional<ValueBytes> FindValue(KeyNumber key, std::wstring_view name) const;

    // Builds the tree that the image was made of, once every record checks
    // out; else false, with `why` saying what is wrong, and `tree` as it was.
    bool CopyTo(Tree& tree, std::string& why) const;

  private:
    struct KeyRecord {
        std::uint32_t parent, nameOffset, nameSize, firstValue, valueCount;
    };
    struct ValueRecord {
        std::uint32_t nameOffset, nameSize, type, dataOffset, dataSize;
    };

    RegImage(std::string_view bytes, std::shared_ptr<const void> keeper)
        : keeper_(std::move(keeper)), bytes_(bytes.data()), size_(bytes.size()) {}
    const char* Check(const ImageStamp& stamp);
    const char* CheckRecords() const;
    bool InBytes(std::uint32_t offset, std::uint32_t size) const;
    KeyRecord KeyAt(KeyNumber key) const;
    ValueRecord ValueAt(std::uint32_t value) const;
    std::uint32_t Slot(std::uint32_t slot) const;
    std::string_view Bytes(std::uint32_t offset, std::uint32_t size) const;
    KeyNumber FindUtf8Subkey(KeyNumber parent, std::string_view name) const;

    std::shared_ptr<const void> keeper_;
    const char* bytes_;
    std::size_t size_;
    std::uint32_t keyCount_ = 0, valueCount_ = 0, slotCount_ = 0, byteCount_ = 0;
    std::size_t keysAt_ = 0, valuesAt_ = 0, slotsAt_ = 0, bytesAt_ = 0;
};

} // namespace handheld::registry
