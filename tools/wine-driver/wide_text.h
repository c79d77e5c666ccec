// UTF-8 and the UTF-16 of the Windows API, one into the other.
#pragma once

#include <string>

namespace handheld::wine_driver {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

} // namespace handheld::wine_driver
