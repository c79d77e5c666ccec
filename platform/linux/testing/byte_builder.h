// Little-endian byte buffers written field by field, for the binary fixtures
// of tests: hand-built .res files, dialog templates, menu templates.
#pragma once

#include "base/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace handheld::testing {

// Wider fields are built from Byte, and each writing call returns the builder so that calls chain
// in the order of the layout.
class ByteBuilder {
  public:
    ByteBuilder& Byte(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    ByteBuilder& Word(std::uint16_t value) { return Byte(value & 0xFF).Byte(value >> 8); }
    // The low word goes first: 0x12345678 is stored as 78 56 34 12.
    ByteBuilder& Dword(std::uint32_t value) { return Word(value & 0xFFFF).Word(value >> 16); }
    // A NUL-terminated UTF-16LE string.
    ByteBuilder& String(const std::wstring& text) {
        for (char16_t unit : WideToUtf16(text))
            Word(unit);
        return Word(0);
    }
    // The 0xFFFF stands where a string would start and marks the next word as a number, as
    // resource formats have it.
    ByteBuilder& Ordinal(std::uint16_t value) { return Word(0xFFFF).Word(value); }
    // Counts from the start of this buffer: 5 bytes gain three zeros, 8 gain none.
    ByteBuilder& AlignToDword() {
        while (bytes_.size() % 4 != 0)
            Byte(0);
        return *this;
    }
    ByteBuilder& Append(const std::vector<std::uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // Overwrites bytes already written, for a size or offset known only later. It does not grow
    // the buffer: at() throws std::out_of_range past the end.
    ByteBuilder& PatchDword(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes_.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }

    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace handheld::testing
