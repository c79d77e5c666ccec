// Little-endian byte buffers written field by field, for hand-built .res
// files and dialog templates.
#pragma once

#include "base/text.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace handheld::resources {

// Appends at the end and returns itself from each write, so that a record's fields can be chained
// in file order. PatchDword alone changes bytes already written.
class ByteBuilder {
  public:
    ByteBuilder& Byte(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    // Low byte first: 0x1030 is stored as 30 10.
    ByteBuilder& Word(std::uint16_t value) { return Byte(value & 0xFF).Byte(value >> 8); }
    ByteBuilder& Dword(std::uint32_t value) { return Word(value & 0xFFFF).Word(value >> 16); }
    // A NUL-terminated UTF-16LE string.
    ByteBuilder& String(const std::wstring& text) {
        for (char16_t unit : WideToUtf16(text))
            Word(unit);
        return Word(0);
    }
    ByteBuilder& Ordinal(std::uint16_t value) { return Word(0xFFFF).Word(value); }
    ByteBuilder& AlignToDword() {
        // Counts from the start of the buffer, not of the current record, so a record's padding is
        // right only if the record itself began on a 4-byte boundary.
        while (bytes_.size() % 4 != 0)
            Byte(0);
        return *this;
    }
    ByteBuilder& Append(const std::vector<std::uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    ByteBuilder& PatchDword(std::size_t offset, std::uint32_t value) {
        // Overwrites in place, low byte first; `at` throws if the four bytes are not all there
        // yet.
        for (int i = 0; i < 4; ++i)
            bytes_.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }

    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// One record of a .res file: type and name as an ordinal or a string.
struct ResEntry {
    std::variant<std::uint16_t, std::wstring> type;
    std::variant<std::uint16_t, std::wstring> name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

inline ByteBuilder& AppendResRecord(ByteBuilder& out, const ResEntry& entry) {
    // Kept because HeaderSize, at start + 4, is unknown until the type and name are written; a 0
    // holds its place.
    std::size_t start = out.Size();
    out.Dword(static_cast<std::uint32_t>(entry.data.size())).Dword(0);
    for (const auto* id : {&entry.type, &entry.name}) {
        if (const auto* ordinal = std::get_if<std::uint16_t>(id))
            out.Ordinal(*ordinal);
        else
            out.String(std::get<std::wstring>(*id));
    }
    out.AlignToDword().Dword(0).Word(0x1030).Word(entry.language).Dword(0).Dword(0);
    // Has to run before the data is appended, or the header size would include it. With two
    // ordinals it is 8 + 4 + 4 + 16 = 32.
    out.PatchDword(start + 4, static_cast<std::uint32_t>(out.Size() - start));
    return out.Append(entry.data).AlignToDword();
}

// A whole .res file: the empty first record, then `records`.
inline ByteBuilder ResFile(const std::vector<ResEntry>& records) {
    ByteBuilder out;
    // Takes exactly 32 bytes, so the first real record starts at offset 32.
    AppendResRecord(out, ResEntry{std::uint16_t{0}, std::uint16_t{0}, 0, {}});
    for (const ResEntry& record : records)
        AppendResRecord(out, record);
    return out;
}

} // namespace handheld::resources
