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
constexpr std::size_t kSealedFrom = 16; // the checksum covers what follows it
constexpr std::size_t kTotalAt = 16;
constexpr std::size_t kStampAt = 24;
constexpr std::size_t kCountsAt = 80;
constexpr std::size_t kHeaderSize = 96;
constexpr std::size_t kKeyRecordSize = 20;
constexpr std::size_t kValueRecordSize = 20;
constexpr std::size_t kSlotSize = 4;

template <typename T> T Load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T> void Append(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint64_t Rotate(std::uint64_t x, int by) {
    return x << by | x >> (64 - by);
}

// Four independent lanes of multiply-and-rotate over 8-byte words, so that
// checking a megabyte costs a small part of reading it. Each step is a
// bijection of the lane, so a single changed word always changes the sum.
std::uint64_t Checksum(const char* data, std::size_t size) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                              0x082EFA98EC4E6C89ull};
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32)
        for (int k = 0; k < 4; ++k)
            lanes[k] = Rotate(lanes[k] ^ Load<std::uint64_t>(data + at + 8 * k), 31) * kMultiplier;
    std::uint64_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, data + at, size - at);
    std::uint64_t sum = size;
    for (int k = 0; k < 4; ++k) {
        lanes[k] = Rotate(lanes[k] ^ tail[k], 31) * kMultiplier;
        sum = Rotate(sum ^ lanes[k], 27) * kMultiplier;
    }
    return sum ^ sum >> 33;
}

// Where the index looks for the key `name` below the key numbered `parent`:
// FNV-1a over the folded name, begun from the parent.
std::uint64_t NameHash(std::uint32_t parent, std::string_view name) {
    std::uint64_t hash =
        14695981039346656037ull ^ (static_cast<std::uint64_t>(parent) + 1) * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < name.size();) {
        hash ^= NextFoldedCharacter(name, i);
        hash *= 1099511628211ull;
    }
    return hash ^ hash >> 32;
}

bool HasAny(std::string_view text, const char* bytes) {
    return text.find_first_of(bytes) != std::string_view::npos;
}

} // namespace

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
    std::uint64_t sum = Checksum(bytes.data() + kSealedFrom, bytes.size() - kSealedFrom);
    std::memcpy(bytes.data() + kChecksumAt, &sum, sizeof sum);
}

std::string FormatRegImage(const Tree& tree, const ImageStamp& stamp) {
    std::vector<const Key*> keys;
    std::unordered_map<const Key*, std::uint32_t> numbers;
    std::uint32_t valueCount = 0;
    for (const Key& key : tree.Keys()) {
        numbers.emplace(&key, static_cast<std::uint32_t>(keys.size()));
        keys.push_back(&key);
        for (const StoredValue& value : key.Values()) {
            (void)value;
            ++valueCount;
        }
    }
    std::uint32_t keyCount = static_cast<std::uint32_t>(keys.size());
    std::uint32_t slotCount = 0;
    if (keyCount > 0)
        for (slotCount = 2; slotCount < 2 * keyCount;)
            slotCount *= 2;

    std::string records, values, bytes;
    std::vector<std::uint32_t> slots(slotCount, 0);
    auto place = [&](std::string_view text) {
        std::uint32_t offset = static_cast<std::uint32_t>(bytes.size());
        bytes.append(text);
        return offset;
    };
    std::uint32_t valueNumber = 0;
    for (std::uint32_t number = 0; number < keyCount; ++number) {
        const Key& key = *keys[number];
        std::uint32_t parent = key.IsRoot() ? RegImage::kNone : numbers.at(key.Parent());
        std::uint32_t firstValue = valueNumber;
        for (const StoredValue& value : key.Values()) {
            Append(values, place(value.Utf8Name()));
            Append(values, static_cast<std::uint32_t>(value.Utf8Name().size()));
            Append(values, static_cast<std::uint32_t>(value.Type()));
            Append(values, place(std::string_view(reinterpret_cast<const char*>(value.Data()),
                                                  value.Size())));
            Append(values, static_cast<std::uint32_t>(value.Size()));
            ++valueNumber;
        }
        Append(records, parent);
        Append(records, place(key.Utf8Name()));
        Append(records, static_cast<std::uint32_t>(key.Utf8Name().size()));
        Append(records, firstValue);
        Append(records, valueNumber - firstValue);
        std::uint32_t mask = slotCount - 1;
        std::uint32_t slot = static_cast<std::uint32_t>(NameHash(parent, key.Utf8Name())) & mask;
        while (slots[slot])
            slot = (slot + 1) & mask;
        slots[slot] = number + 1;
    }

    std::string image(kMagic, sizeof kMagic);
    Append<std::uint64_t>(image, 0); // the checksum, once sealed
    std::size_t total =
        kHeaderSize + records.size() + values.size() + slots.size() * kSlotSize + bytes.size();
    Append<std::uint64_t>(image, total);
    Append(image, stamp.device);
    Append(image, stamp.inode);
    Append(image, stamp.size);
    Append(image, stamp.mtimeSeconds);
    Append(image, stamp.mtimeNanoseconds);
    Append(image, stamp.ctimeSeconds);
    Append(image, stamp.ctimeNanoseconds);
    Append(image, keyCount);
    Append(image, valueCount);
    Append(image, slotCount);
    Append(image, static_cast<std::uint32_t>(bytes.size()));
    image.reserve(total);
    image += records;
    image += values;
    image.append(reinterpret_cast<const char*>(slots.data()), slots.size() * kSlotSize);
    image += bytes;
    SealRegImage(image);
    return image;
}

// ---- Reading ----

std::optional<RegImage> RegImage::Parse(std::string bytes, const ImageStamp& stamp,
                                        std::string& why) {
    RegImage image(std::move(bytes));
    if (const char* problem = image.Check(stamp)) {
        why = problem;
        return std::nullopt;
    }
    return image;
}

// Null when the image is whole and of the file `stamp` names; else what is
// wrong. Once it is null every record lies within the image and holds what
// a tree may hold, so that the lookups and CopyTo need check nothing more.
const char* RegImage::Check(const ImageStamp& stamp) {
    const char* data = bytes_.data();
    std::size_t size = bytes_.size();
    if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return "not an image of the registry";
    if (Load<std::uint64_t>(data + kTotalAt) != size)
        return "cut short";
    if (Load<std::uint64_t>(data + kChecksumAt) != Checksum(data + kSealedFrom, size - kSealedFrom))
        return "damaged";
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
    std::uint64_t expected = kHeaderSize + std::uint64_t{keyCount_} * kKeyRecordSize +
                             std::uint64_t{valueCount_} * kValueRecordSize +
                             std::uint64_t{slotCount_} * kSlotSize + byteCount_;
    if (expected != size)
        return "of a size its counts do not make";
    keysAt_ = kHeaderSize;
    valuesAt_ = keysAt_ + std::size_t{keyCount_} * kKeyRecordSize;
    slotsAt_ = valuesAt_ + std::size_t{valueCount_} * kValueRecordSize;
    bytesAt_ = slotsAt_ + std::size_t{slotCount_} * kSlotSize;
    if ((slotCount_ & (slotCount_ - 1)) != 0 || (keyCount_ > 0 && slotCount_ <= keyCount_))
        return "an index of the wrong size";

    auto inBytes = [&](std::uint32_t offset, std::uint32_t length) {
        return std::uint64_t{offset} + length <= byteCount_;
    };
    std::vector<std::uint16_t> depths(keyCount_);
    for (KeyNumber number = 0; number < keyCount_; ++number) {
        KeyRecord key = KeyAt(number);
        if (key.parent != kNone && key.parent >= number)
            return "a key before its parent";
        if (!inBytes(key.nameOffset, key.nameSize) ||
            std::uint64_t{key.firstValue} + key.valueCount > valueCount_)
            return "a key beyond the image";
        std::string_view name = Bytes(key.nameOffset, key.nameSize);
        if (name.empty() || HasAny(name, "\\\r\n") || DeviceNameLength(name) > kMaxKeyNameLength)
            return "a key name that no key may have";
        if (key.parent == kNone) {
            std::wstring wide = NameToWide(name);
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
        if (!inBytes(value.nameOffset, value.nameSize) ||
            !inBytes(value.dataOffset, value.dataSize))
            return "a value beyond the image";
        if (HasAny(Bytes(value.nameOffset, value.nameSize), "\r\n"))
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

RegImage::KeyRecord RegImage::KeyAt(KeyNumber key) const {
    const char* at = bytes_.data() + keysAt_ + std::size_t{key} * kKeyRecordSize;
    return KeyRecord{Load<std::uint32_t>(at), Load<std::uint32_t>(at + 4),
                     Load<std::uint32_t>(at + 8), Load<std::uint32_t>(at + 12),
                     Load<std::uint32_t>(at + 16)};
}

RegImage::ValueRecord RegImage::ValueAt(std::uint32_t value) const {
    const char* at = bytes_.data() + valuesAt_ + std::size_t{value} * kValueRecordSize;
    return ValueRecord{Load<std::uint32_t>(at), Load<std::uint32_t>(at + 4),
                       Load<std::uint32_t>(at + 8), Load<std::uint32_t>(at + 12),
                       Load<std::uint32_t>(at + 16)};
}

std::uint32_t RegImage::Slot(std::uint32_t slot) const {
    return Load<std::uint32_t>(bytes_.data() + slotsAt_ + std::size_t{slot} * kSlotSize);
}

std::string_view RegImage::Bytes(std::uint32_t offset, std::uint32_t size) const {
    return std::string_view(bytes_.data() + bytesAt_ + offset, size);
}

RegImage::KeyNumber RegImage::FindUtf8Subkey(KeyNumber parent, std::string_view name) const {
    if (slotCount_ == 0)
        return kNone;
    std::uint32_t mask = slotCount_ - 1;
    for (std::uint32_t slot = static_cast<std::uint32_t>(NameHash(parent, name)) & mask;;
         slot = (slot + 1) & mask) {
        std::uint32_t entry = Slot(slot);
        if (entry == 0)
            return kNone;
        KeyRecord key = KeyAt(entry - 1);
        if (key.parent == parent && SameUtf8Name(Bytes(key.nameOffset, key.nameSize), name))
            return entry - 1;
    }
}

RegImage::KeyNumber RegImage::FindSubkey(KeyNumber parent, std::wstring_view name) const {
    return FindUtf8Subkey(parent, NameToUtf8(name));
}

RegImage::KeyNumber RegImage::FindKey(std::wstring_view path) const {
    KeyNumber key = kNone;
    for (std::size_t begin = 0;;) {
        std::size_t end = path.find(L'\\', begin);
        key =
            FindSubkey(key, path.substr(begin, end == std::wstring_view::npos ? end : end - begin));
        if (key == kNone || end == std::wstring_view::npos)
            return key;
        begin = end + 1;
    }
}

std::wstring RegImage::KeyName(KeyNumber key) const {
    KeyRecord record = KeyAt(key);
    return NameToWide(Bytes(record.nameOffset, record.nameSize));
}

std::optional<ValueBytes> RegImage::FindValue(KeyNumber key, std::wstring_view name) const {
    std::string utf8 = NameToUtf8(name);
    KeyRecord record = KeyAt(key);
    // A scan: a key's values are few, and the image is not kept long enough
    // for an index of them to pay.
    for (std::uint32_t number = record.firstValue; number < record.firstValue + record.valueCount;
         ++number) {
        ValueRecord value = ValueAt(number);
        if (SameUtf8Name(Bytes(value.nameOffset, value.nameSize), utf8))
            return ValueBytes{
                value.type,
                reinterpret_cast<const BYTE*>(bytes_.data() + bytesAt_ + value.dataOffset),
                value.dataSize};
    }
    return std::nullopt;
}

void RegImage::CopyTo(Tree& tree) const {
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
                reinterpret_cast<const BYTE*>(bytes_.data() + bytesAt_ + stored.dataOffset),
                stored.dataSize);
        }
    }
}

} // namespace handheld::registry
