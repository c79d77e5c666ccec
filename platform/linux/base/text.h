// Conversions between the program's wide strings (WCHAR, 32-bit on Linux,
// 16-bit on the device), UTF-16LE bytes as the device stores them, and UTF-8
// as Linux files and terminals use it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace handheld {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
std::u16string WideToUtf16(const std::wstring& text);
std::wstring Utf16ToWide(const std::u16string& text);
std::string Utf16ToUtf8(const std::u16string& text);
// False when the bytes are not valid UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);
bool IsUtf8(std::string_view text);
// The code point `c` appended to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

} // namespace handheld
