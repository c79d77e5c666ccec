// Conversions between the program's wide strings (WCHAR, 32-bit on Linux,
// 16-bit on the device), UTF-16LE bytes as the device stores them, and UTF-8
// as Linux files and terminals use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace handheld {

std::string WideToUtf8(const std::wstring& text);
// A byte of no valid sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::u16string WideToUtf16(const std::wstring& text);
std::wstring Utf16ToWide(const std::u16string& text);
std::string Utf16ToUtf8(const std::u16string& text);
// Whether the bytes are well-formed UTF-8: every code point in its shortest
// sequence, none a surrogate or beyond U+10FFFF.
bool IsUtf8(std::string_view text);
// The code point `c` appended to `out` in UTF-8; any 21-bit value, a
// surrogate included, is written in the sequence of its size.
void AppendUtf8(std::string& out, char32_t c);
// The code point of the sequence at text[i], as AppendUtf8 writes one, into
// `c`, and i advanced past it; false, both unchanged, when no whole sequence
// starts there (a continuation byte, a sequence cut short, a byte that leads
// none). What it decodes need not be well-formed: IsUtf8 says that.
bool DecodeUtf8(std::string_view text, std::size_t& i, char32_t& c);

} // namespace handheld
