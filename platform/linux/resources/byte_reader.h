// Little-endian reads over resource bytes (a .res file, a dialog template),
// the way the device lays them out. Every read fails, leaving the position
// where it was, when the bytes end first.
#pragma once

#include <windows.h>

#include "base/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace handheld::resources {

class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t Position() const { return position_; }
    std::size_t Remaining() const { return size_ - position_; }

    bool Seek(std::size_t position) {
        if (position > size_)
            return false;
        position_ = position;
        return true;
    }

    bool Byte(BYTE& value) {
        if (Remaining() < 1)
            return false;
        value = data_[position_++];
        return true;
    }

    bool Word(WORD& value) {
        if (Remaining() < 2)
            return false;
        value = static_cast<WORD>(data_[position_] | (data_[position_ + 1] << 8));
        position_ += 2;
        return true;
    }

    bool Short(short& value) {
        WORD word;
        if (!Word(word))
            return false;
        value = static_cast<short>(word);
        return true;
    }

    bool Dword(DWORD& value) {
        WORD low = 0, high = 0;
        if (Remaining() < 4 || !Word(low) || !Word(high))
            return false;
        value = static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
        return true;
    }

    // A NUL-terminated UTF-16 string; the position ends after the NUL.
    bool String(std::wstring& text) {
        std::size_t start = position_;
        std::u16string units;
        for (WORD unit;;) {
            if (!Word(unit)) {
                position_ = start;
                return false;
            }
            if (unit == 0)
                break;
            units += static_cast<char16_t>(unit);
        }
        text = Utf16ToWide(units);
        return true;
    }

    bool Bytes(std::size_t count, std::vector<std::uint8_t>& out) {
        if (Remaining() < count)
            return false;
        out.assign(data_ + position_, data_ + position_ + count);
        position_ += count;
        return true;
    }

    // To the next multiple of 4 counted from the first byte.
    bool AlignToDword() { return Seek((position_ + 3) & ~static_cast<std::size_t>(3)); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

} // namespace handheld::resources
