/*
 * Turns a registry Tree into one contiguous block of bytes and answers key and value lookups
 * straight from such a block. FormatRegImage walks the tree twice, first to size and number
 * everything and then to fill in records, index and bytes, and seals the result last. Parse
 * accepts a block only after Check has verified it and set the counts and offsets that the record
 * accessors rely on. Lookups then go from name to hash slot to key record to value records, while
 * CopyTo checks all records and rebuilds a tree. Writer and reader share NameHash and the record
 * layouts, so a change to one side must be matched in the other.
 */
#include "registry/reg_image.h"

#include "registry/reg_names.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace handheld::registry {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the image's numbers are written as the machine holds them");

namespace {

constexpr char kMagic[8] = {'H', 'H', 'R', 'E', 'G', 'I', 'M', '1'};
constexpr std::size_t kChecksumAt = 8;
// The magic and the checksum itself lie before this point. The magic is compared on its own, and
// the checksum cannot cover its own bytes.
constexpr std::size_t kSealedFrom = 16; // the checksum covers what follows it
constexpr std::size_t kTotalAt = 16;
constexpr std::size_t kStampAt = 24;
// The stamp's seven 8-byte numbers fill 24 to 79, and the four 4-byte counts fill 80 to 95, which
// makes the header 96 bytes.
constexpr std::size_t kCountsAt = 80;
constexpr std::size_t kHeaderSize = 96;
constexpr std::size_t kKeyRecordSize = 20;
constexpr std::size_t kValueRecordSize = 20;
constexpr std::size_t kSlotSize = 4;

// Copies instead of casting the pointer, since the bytes may start at any address and a direct
// read could break alignment and aliasing rules.
template <typename T> T Load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// `by` must lie in 1 to 63, as a shift by 64 is undefined.
std::uint64_t Rotate(std::uint64_t x, int by) {
    return x << by | x >> (64 - by);
}

// Eight independent lanes of multiply-and-rotate over 8-byte words, so that
// checking a megabyte costs a small part of reading it. Each step is a
// bijection of its lane, so a single changed word always changes the sum.
std::uint64_t Checksum(const char* data, std::size_t size) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    constexpr std::size_t kLanes = 8;
    std::uint64_t lanes[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k)
        lanes[k] = 0x243F6A8885A308D3ull * (2 * k + 1);
    // Exclusive or, rotation and multiplication by an odd number can each be undone modulo 2^64,
    // which is what makes a step a bijection.
    auto mix = [](std::uint64_t lane, std::uint64_t word) {
        return Rotate(lane ^ word, 31) * kMultiplier;
    };
    std::size_t at = 0;
    for (; at + 8 * kLanes <= size; at += 8 * kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
            lanes[k] = mix(lanes[k], Load<std::uint64_t>(data + at + 8 * k));
    // The last 0 to 63 bytes are padded with zeros to a full block. For 130 bytes the loop takes
    // two blocks of 64 and the tail holds the remaining 2.
    std::uint64_t tail[kLanes] = {};
    std::memcpy(tail, data + at, size - at);
    // Beginning from the size keeps apart inputs that differ only in zero bytes at the end, which
    // the padded tail alone would not.
    std::uint64_t sum = size;
    for (std::size_t k = 0; k < kLanes; ++k)
        sum = mix(sum, mix(lanes[k], tail[k]));
    return sum ^ sum >> 33;
}

// Where the index looks for the key `name` below the key numbered `parent`:
// FNV-1a over the folded name, begun from the parent.
std::uint64_t NameHash(std::uint32_t parent, std::string_view name) {
    // The parent is widened before 1 is added, so kNone becomes 0x100000000 instead of wrapping to
    // 0, and each parent number gives its own starting value.
    std::uint64_t hash =
        14695981039346656037ull ^ (static_cast<std::uint64_t>(parent) + 1) * 0x9E3779B97F4A7C15ull;
    // Takes one folded character a step, not one byte, so that names SameUtf8Name holds equal also
    // hash alike. `i` is advanced by NextFoldedCharacter.
    for (std::size_t i = 0; i < name.size();) {
        hash ^= NextFoldedCharacter(name, i);
        hash *= 1099511628211ull;
    }
    // Brings the high half into the low bits, as the callers keep only the low bits for their
    // slot.
    return hash ^ hash >> 32;
}

// Whether the name holds a line break, or with `backslash` a backslash.
bool HasBreak(std::string_view name, bool backslash) {
    for (char c : name)
        if (c == '\r' || c == '\n' || (backslash && c == '\\'))
            return true;
    return false;
}

} // namespace

// The change time is taken along with the modification time because a program can set the latter
// back, while a write to the file still moves the former.
ImageStamp ImageStamp::Of(const struct stat& status) {
    ImageStamp stamp;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.mtimeSeconds = status.st_mtim.tv_sec;
    stamp.mtimeNanoseconds = status.st_mtim.tv_nsec;
    stamp.ctimeSeconds = status.st_ctim.tv_sec;
    stamp.ctimeNanoseconds = status.st_ctim.tv_nsec;
    return stamp;
}

bool ImageStamp::operator==(const ImageStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           mtimeSeconds == other.mtimeSeconds && mtimeNanoseconds == other.mtimeNanoseconds &&
           ctimeSeconds == other.ctimeSeconds && ctimeNanoseconds == other.ctimeNanoseconds;
}

// ---- Writing ----

void SealRegImage(std::string& bytes) {
    // Must come after the last change to the bytes, since the sum covers the total, the stamp and
    // the counts as well as the records.
    std::uint64_t sum = Checksum(bytes.data() + kSealedFrom, bytes.size() - kSealedFrom);
    std::memcpy(bytes.data() + kChecksumAt, &sum, sizeof sum);
}

// Writes the numbers and bytes of an image into room already made for it.
class ImageWriter {
  public:
    ImageWriter(std::string& image, std::size_t at) : image_(image), at_(at) {}
    // The width of T decides how far the position moves, so callers cast or name the type wherever
    // the layout wants a certain size. There is no bounds check: the room must already be there.
    template <typename T> void Put(T value) {
        std::memcpy(&image_[at_], &value, sizeof value);
        at_ += sizeof value;
    }

  private:
    std::string& image_;
    std::size_t at_;
};

std::string FormatRegImage(const Tree& tree, const ImageStamp& stamp) {
    // First what it holds, so that the image is made in one piece of the
    // size it will have.
    std::unordered_map<const Key*, std::uint32_t> numbers;
    std::uint32_t keyCount = 0, valueCount = 0;
    std::size_t byteCount = 0;
    for (const Key& key : tree.Keys()) {
        numbers.emplace(&key, keyCount++);
        byteCount += key.Utf8Name().size();
        for (const StoredValue& value : key.Values()) {
            ++valueCount;
            byteCount += value.Utf8Name().size() + value.Size();
        }
    }
    // The smallest power of two that is at least twice the key count, so the index is at most half
    // full and a probe soon meets an empty slot. One key gets 2 slots, 3 keys get 8 and 5 keys get
    // 16; no keys get none.
    std::uint32_t slotCount = 0;
    if (keyCount > 0)
        for (slotCount = 2; slotCount < 2 * keyCount;)
            slotCount *= 2;
    // The parts follow each other without gaps. With 2 keys and 3 values the keys start at 96, the
    // values at 136, the 4 slots at 196 and the bytes at 212.
    std::size_t keysAt = kHeaderSize, valuesAt = keysAt + std::size_t{keyCount} * kKeyRecordSize,
                slotsAt = valuesAt + std::size_t{valueCount} * kValueRecordSize,
                bytesAt = slotsAt + std::size_t{slotCount} * kSlotSize, total = bytesAt + byteCount;

    // The zero fill matters for the index, where 0 marks a slot as empty.
    std::string image(total, '\0');
    std::memcpy(&image[0], kMagic, sizeof kMagic);
    ImageWriter header(image, kTotalAt);
    header.Put<std::uint64_t>(total);
    header.Put(stamp.device);
    header.Put(stamp.inode);
    header.Put(stamp.size);
    header.Put(stamp.mtimeSeconds);
    header.Put(stamp.mtimeNanoseconds);
    header.Put(stamp.ctimeSeconds);
    header.Put(stamp.ctimeNanoseconds);
    header.Put(keyCount);
    header.Put(valueCount);
    header.Put(slotCount);
    header.Put(static_cast<std::uint32_t>(byteCount));

    ImageWriter keys(image, keysAt), values(image, valuesAt);
    std::uint32_t placed = 0; // bytes
    // Appends to the bytes part and returns the offset within that part, not within the image.
    // Empty names and data take no room, and the copy is skipped for them as their pointer may be
    // null.
    auto place = [&](const void* data, std::size_t size) {
        std::uint32_t offset = placed;
        if (size > 0)
            std::memcpy(&image[bytesAt + offset], data, size);
        placed += static_cast<std::uint32_t>(size);
        return offset;
    };
    // With no keys the mask wraps to all ones, but the loop that uses it then never runs.
    std::uint32_t number = 0, valueNumber = 0, mask = slotCount - 1;
    for (const Key& key : tree.Keys()) {
        // The numbers come from the first pass, so both passes must see the keys in the same
        // order. CheckRecords also refuses a key whose parent does not come before it.
        std::uint32_t parent = key.IsRoot() ? RegImage::kNone : numbers.at(key.Parent());
        // Value numbers run on through all keys, so a key's values are the range from here. A key
        // without values records the next number and a count of 0.
        std::uint32_t firstValue = valueNumber;
        for (const StoredValue& value : key.Values()) {
            std::string_view name = value.Utf8Name();
            values.Put(place(name.data(), name.size()));
            values.Put(static_cast<std::uint32_t>(name.size()));
            values.Put(static_cast<std::uint32_t>(value.Type()));
            values.Put(place(value.Data(), value.Size()));
            values.Put(static_cast<std::uint32_t>(value.Size()));
            ++valueNumber;
        }
        std::string_view name = key.Utf8Name();
        keys.Put(parent);
        keys.Put(place(name.data(), name.size()));
        keys.Put(static_cast<std::uint32_t>(name.size()));
        keys.Put(firstValue);
        keys.Put(valueNumber - firstValue);
        // FindUtf8Subkey repeats this start and step exactly; a difference between the two would
        // make keys unfindable.
        std::uint32_t slot = static_cast<std::uint32_t>(NameHash(parent, name)) & mask;
        while (Load<std::uint32_t>(&image[slotsAt + std::size_t{slot} * kSlotSize]) != 0)
            slot = (slot + 1) & mask;
        // Stores the key's number plus one, so that key 0 can be told from an empty slot.
        ImageWriter(image, slotsAt + std::size_t{slot} * kSlotSize).Put(++number);
    }
    SealRegImage(image);
    return image;
}

// ---- Reading ----

std::optional<RegImage> RegImage::Parse(std::string bytes, const ImageStamp& stamp,
                                        std::string& why) {
    // The string is moved to its lasting place before a view of it is taken, because moving a
    // short string can change the address of its characters. Copies of the image share it through
    // the keeper.
    auto held = std::make_shared<const std::string>(std::move(bytes));
    return Parse(std::string_view(*held), held, stamp, why);
}

std::optional<RegImage> RegImage::Parse(std::string_view bytes, std::shared_ptr<const void> keeper,
                                        const ImageStamp& stamp, std::string& why) {
    RegImage image(bytes, std::move(keeper));
    if (const char* problem = image.Check(stamp)) {
        why = problem;
        return std::nullopt;
    }
    return image;
}

// Null when the image is whole and of the file `stamp` names, and its parts
// are where its counts put them; else what is wrong. Its records are not
// looked at here, since a start reads only a few of them: each lookup checks
// what it reads, and a copy checks them all before it builds anything.
const char* RegImage::Check(const ImageStamp& stamp) {
    const char* data = bytes_;
    std::size_t size = size_;
    // The size is tested first, since the comparison and the loads below need a whole header and
    // the checksum's length would otherwise wrap below zero.
    if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return "not an image of the registry";
    // Compared before the checksum, so that a truncated image is named as such without its bytes
    // being summed.
    if (Load<std::uint64_t>(data + kTotalAt) != size)
        return "cut short";
    if (Load<std::uint64_t>(data + kChecksumAt) != Checksum(data + kSealedFrom, size - kSealedFrom))
        return "damaged";
    // Read in the order FormatRegImage puts the fields, and only after the checksum, so that a
    // spoiled stamp counts as damage and not as another file.
    ImageStamp made;
    const char* at = data + kStampAt;
    made.device = Load<std::uint64_t>(at);
    made.inode = Load<std::uint64_t>(at + 8);
    made.size = Load<std::uint64_t>(at + 16);
    made.mtimeSeconds = Load<std::int64_t>(at + 24);
    made.mtimeNanoseconds = Load<std::int64_t>(at + 32);
    made.ctimeSeconds = Load<std::int64_t>(at + 40);
    made.ctimeNanoseconds = Load<std::int64_t>(at + 48);
    if (!(made == stamp))
        return "of another file";
    keyCount_ = Load<std::uint32_t>(data + kCountsAt);
    valueCount_ = Load<std::uint32_t>(data + kCountsAt + 4);
    slotCount_ = Load<std::uint32_t>(data + kCountsAt + 8);
    byteCount_ = Load<std::uint32_t>(data + kCountsAt + 12);
    // Summed in 64 bits, where counts of up to 32 bits times 20 cannot overflow. Once the sum
    // equals the real size, the offsets below are known to lie within the image.
    std::uint64_t expected = kHeaderSize + std::uint64_t{keyCount_} * kKeyRecordSize +
                             std::uint64_t{valueCount_} * kValueRecordSize +
                             std::uint64_t{slotCount_} * kSlotSize + byteCount_;
    if (expected != size)
        return "of a size its counts do not make";
    keysAt_ = kHeaderSize;
    valuesAt_ = keysAt_ + std::size_t{keyCount_} * kKeyRecordSize;
    slotsAt_ = valuesAt_ + std::size_t{valueCount_} * kValueRecordSize;
    bytesAt_ = slotsAt_ + std::size_t{slotCount_} * kSlotSize;
    // The first test lets 0 through, which is right for an image without keys. Otherwise there
    // must be more slots than keys: 4 keys with 4 slots are refused, as no slot could be empty to
    // end a search.
    if ((slotCount_ & (slotCount_ - 1)) != 0 || (keyCount_ > 0 && slotCount_ <= keyCount_))
        return "an index of the wrong size";
    return nullptr;
}

// Null when every record lies within the image and holds what a tree may
// hold; else what is wrong.
const char* RegImage::CheckRecords() const {
    // Depth of each key checked so far, 0 for a root.
    std::vector<std::uint16_t> depths(keyCount_);
    for (KeyNumber number = 0; number < keyCount_; ++number) {
        KeyRecord key = KeyAt(number);
        // Since a parent has a lower number, its depth is already known here, no chain of parents
        // can form a loop, and CopyTo finds the parent already made.
        if (key.parent != kNone && key.parent >= number)
            return "a key before its parent";
        // The sum is 64-bit, as a first value of 0xFFFFFFFF with a count of 2 would wrap to 1 in
        // 32 bits and pass.
        if (!InBytes(key.nameOffset, key.nameSize) ||
            std::uint64_t{key.firstValue} + key.valueCount > valueCount_)
            return "a key beyond the image";
        std::string_view name = Bytes(key.nameOffset, key.nameSize);
        // A backslash separates the names of a path, so one inside a key name would make it read
        // as two keys. Value names may hold one, and are tested below for line breaks only.
        if (name.empty() || HasBreak(name, true) || DeviceNameLength(name) > kMaxKeyNameLength)
            return "a key name that no key may have";
        if (key.parent == kNone) {
            std::wstring wide = NameToWide(name);
            // The name must be exactly what RootName gives back for it; another spelling is
            // refused.
            if (RootName(wide) != wide)
                return "a root that is not one";
        } else {
            depths[number] = static_cast<std::uint16_t>(depths[key.parent] + 1);
            if (depths[number] > kMaxKeyDepth)
                return "a key too deep";
        }
    }
    for (std::uint32_t number = 0; number < valueCount_; ++number) {
        ValueRecord value = ValueAt(number);
        if (!InBytes(value.nameOffset, value.nameSize) ||
            !InBytes(value.dataOffset, value.dataSize))
            return "a value beyond the image";
        if (HasBreak(Bytes(value.nameOffset, value.nameSize), false))
            return "a value name that no value may have";
    }
    std::uint32_t empty = 0;
    for (std::uint32_t slot = 0; slot < slotCount_; ++slot) {
        std::uint32_t entry = Slot(slot);
        if (entry > keyCount_)
            return "an index entry beyond the keys";
        empty += entry == 0;
    }
    if (slotCount_ > 0 && empty == 0)
        return "an index without an empty slot";
    return nullptr;
}

// Reads the fields in the order FormatRegImage puts them. The number is not checked here, so it
// must be below keyCount_.
RegImage::KeyRecord RegImage::KeyAt(KeyNumber key) const {
    const char* at = bytes_ + keysAt_ + std::size_t{key} * kKeyRecordSize;
    return KeyRecord{Load<std::uint32_t>(at), Load<std::uint32_t>(at + 4),
                     Load<std::uint32_t>(at + 8), Load<std::uint32_t>(at + 12),
                     Load<std::uint32_t>(at + 16)};
}

RegImage::ValueRecord RegImage::ValueAt(std::uint32_t value) const {
    const char* at = bytes_ + valuesAt_ + std::size_t{value} * kValueRecordSize;
    return ValueRecord{Load<std::uint32_t>(at), Load<std::uint32_t>(at + 4),
                       Load<std::uint32_t>(at + 8), Load<std::uint32_t>(at + 12),
                       Load<std::uint32_t>(at + 16)};
}

std::uint32_t RegImage::Slot(std::uint32_t slot) const {
    return Load<std::uint32_t>(bytes_ + slotsAt_ + std::size_t{slot} * kSlotSize);
}

bool RegImage::InBytes(std::uint32_t offset, std::uint32_t size) const {
    // An empty range right at the end passes. With 10 bytes, offset 8 takes a size of 2 but not of
    // 3.
    return std::uint64_t{offset} + size <= byteCount_;
}

// Nothing for bytes beyond the image, which no lookup then matches.
std::string_view RegImage::Bytes(std::uint32_t offset, std::uint32_t size) const {
    if (!InBytes(offset, size))
        return std::string_view();
    return std::string_view(bytes_ + bytesAt_ + offset, size);
}

RegImage::KeyNumber RegImage::FindUtf8Subkey(KeyNumber parent, std::string_view name) const {
    if (slotCount_ == 0)
        return kNone;
    std::uint32_t mask = slotCount_ - 1;
    std::uint32_t slot = static_cast<std::uint32_t>(NameHash(parent, name)) & mask;
    // At most every slot once, should a damaged index have none empty.
    for (std::uint32_t probes = 0; probes < slotCount_; ++probes, slot = (slot + 1) & mask) {
        std::uint32_t entry = Slot(slot);
        // The writer puts a key in the first free slot from its start and nothing is ever removed,
        // so an empty slot proves that the key is not further on.
        if (entry == 0)
            return kNone;
        if (entry > keyCount_)
            continue;
        KeyRecord key = KeyAt(entry - 1);
        // The same name can stand below many parents, and unrelated keys can share a run of slots,
        // so both parent and name are compared. An empty name is excluded because Bytes gives an
        // empty view for a record out of range, which it would match.
        if (key.parent == parent && !name.empty() &&
            SameUtf8Name(Bytes(key.nameOffset, key.nameSize), name))
            return entry - 1;
    }
    return kNone;
}

RegImage::KeyNumber RegImage::FindSubkey(KeyNumber parent, std::wstring_view name) const {
    // Converted because the names in the image, and the hashes made from them, are of UTF-8.
    return FindUtf8Subkey(parent, NameToUtf8(name));
}

RegImage::KeyNumber RegImage::FindKey(std::wstring_view path) const {
    // From no key, the first name finds a root.
    KeyNumber key = kNone;
    ForEachPathName(path, [&](std::wstring_view name) {
        key = FindSubkey(key, name);
        // Tells the walk whether to go on. After a miss `key` is kNone, and a further name would
        // wrongly be sought among the roots.
        return key != kNone;
    });
    return key;
}

std::wstring RegImage::KeyName(KeyNumber key) const {
    KeyRecord record = KeyAt(key);
    return NameToWide(Bytes(record.nameOffset, record.nameSize));
}

std::optional<ValueBytes> RegImage::FindValue(KeyNumber key, std::wstring_view name) const {
    std::string utf8 = NameToUtf8(name);
    // The key must be one that a lookup found, never kNone, as KeyAt would read past the records.
    KeyRecord record = KeyAt(key);
    // This also keeps the 32-bit sum in the loop below from wrapping, since it is at most
    // valueCount_.
    if (std::uint64_t{record.firstValue} + record.valueCount > valueCount_)
        return std::nullopt;
    // A scan: a key's values are few, and the image is not kept long enough
    // for an index of them to pay.
    for (std::uint32_t number = record.firstValue; number < record.firstValue + record.valueCount;
         ++number) {
        ValueRecord value = ValueAt(number);
        // The data's range is tested here because the result points straight at it, without
        // passing through Bytes. That pointer holds only while this image or a copy of it lives.
        if (InBytes(value.dataOffset, value.dataSize) &&
            SameUtf8Name(Bytes(value.nameOffset, value.nameSize), utf8))
            return ValueBytes{value.type,
                              reinterpret_cast<const BYTE*>(bytes_ + bytesAt_ + value.dataOffset),
                              value.dataSize};
    }
    return std::nullopt;
}

bool RegImage::CopyTo(Tree& tree, std::string& why) const {
    // Comes before the first change to the tree, which is how a failure leaves it untouched, and
    // lets the loops below use offsets and parents without testing them again.
    if (const char* problem = CheckRecords()) {
        why = problem;
        return false;
    }
    // The tree's key for each number. The pointers are used again for later children, so keys must
    // stay where they are while others are created.
    std::vector<Key*> made(keyCount_);
    for (KeyNumber number = 0; number < keyCount_; ++number) {
        KeyRecord key = KeyAt(number);
        Key* parent = key.parent == kNone ? nullptr : made[key.parent];
        made[number] = &tree.CreateUtf8Subkey(parent, Bytes(key.nameOffset, key.nameSize));
        for (std::uint32_t value = key.firstValue; value < key.firstValue + key.valueCount;
             ++value) {
            ValueRecord stored = ValueAt(value);
            made[number]->SetUtf8Value(
                Bytes(stored.nameOffset, stored.nameSize), stored.type,
                reinterpret_cast<const BYTE*>(bytes_ + bytesAt_ + stored.dataOffset),
                stored.dataSize);
        }
    }
    return true;
}

} // namespace handheld::registry
