/*
 * Converts strings with two calls to the Windows API: the first, given no buffer, returns the
 * length needed, and the second fills a string of that length. Lengths are passed explicitly, so
 * no terminating null is counted.
 */
#include "wide_text.h"

#include <windows.h>

namespace handheld::wine_driver {

std::wstring Utf8ToWide(const std::string& text) {
    // The API reports a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), NULL, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), NULL,
                                     0, NULL, NULL);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, NULL, NULL);
    return narrow;
}

} // namespace handheld::wine_driver
