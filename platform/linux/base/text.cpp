/*
 * Converts between the encodings one code point at a time, decoding from the source form and
 * appending in the target form. DecodeUtf8 checks only the shape of a sequence; DecodeWellFormed
 * adds the range rules, and Utf8ToWide and IsUtf8 go through it. Both readers of UTF-16 share
 * Utf16ToCodePoints, which joins surrogate pairs. Nothing is kept between calls.
 */
#include "base/text.h"

namespace handheld {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The caller must keep i below text.size(), since text[i] is read unchecked. Both outputs are set
// only after the last byte has passed.
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& c) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t extra = lead < 0x80           ? 0
                   : (lead >> 5) == 0x6  ? 1
                   : (lead >> 4) == 0xE  ? 2
                   : (lead >> 3) == 0x1E ? 3
                                         : 4;
    if (extra == 4 || extra >= text.size() - i)
        return false;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return false;
        code = code << 6 | (next & 0x3F);
    }
    c = code;
    i += extra + 1;
    return true;
}

namespace {

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// The sequence DecodeUtf8 found at text[i], when well-formed: i advanced
// past it. Else false, and i as it was.
bool DecodeWellFormed(std::string_view text, size_t& i, char32_t& c) {
    // Indexed by the sequence's length in bytes. C0 80 has the right shape but decodes to 0, below
    // the 0x80 that two bytes must reach, so it is refused as overlong.
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000}; // by length
    size_t at = i;
    if (!DecodeUtf8(text, i, c))
        return false;
    if (c < kSmallest[i - at] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        i = at;
        return false;
    }
    return true;
}

// A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 + 0xF400
// + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD.
std::u32string Utf16ToCodePoints(const std::u16string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out += c;
    }
    return out;
}

} // namespace

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        if (!DecodeWellFormed(text, i, c)) {
            // Only one byte is passed over, so decoding resumes at the next: a text ending in the
            // cut-short E2 82 yields two U+FFFD.
            c = 0xFFFD;
            ++i;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::u16string WideToUtf16(const std::wstring& text) {
    std::u16string out;
    for (wchar_t c : text)
        AppendUtf16(out, static_cast<char32_t>(c));
    return out;
}

std::wstring Utf16ToWide(const std::u16string& text) {
    std::wstring out;
    for (char32_t c : Utf16ToCodePoints(text))
        out += static_cast<wchar_t>(c);
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (char32_t c : Utf16ToCodePoints(text))
        AppendUtf8(out, c);
    return out;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        if (!DecodeWellFormed(text, i, c))
            return false;
    }
    return true;
}

} // namespace handheld
