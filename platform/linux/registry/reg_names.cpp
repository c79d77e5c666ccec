#include "registry/reg_names.h"

#include "base/text.h"

namespace handheld::registry {

namespace {

// One character of `text` at text[i], i advanced past it. The tree's names
// are UTF-8 that the file's reader checked, or that WideToUtf8 made of a
// caller's name; a byte that starts no sequence is taken as it is.
char32_t NextCharacter(std::string_view text, std::size_t& i) {
    char32_t c;
    if (!DecodeUtf8(text, i, c))
        c = static_cast<unsigned char>(text[i++]);
    return c;
}

} // namespace

// The letters folded are those of the blocks that key and value names
// realistically use.
char32_t FoldCase(char32_t c) {
    if (c >= U'a' && c <= U'z')
        return c - 0x20;
    if (c < 0x80)
        return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs upper/lower as even/odd, except in the
        // stretches 0x139..0x148 and 0x179..0x17E where the pairs are odd/even.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        bool isLower = oddUpper ? (c % 2 == 0) : (c % 2 == 1);
        return isLower ? c - 1 : c;
    }
    return c;
}

std::size_t DeviceNameLength(std::string_view name) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < name.size();)
        length += NextCharacter(name, i) > 0xFFFF ? 2 : 1;
    return length;
}

std::string NameToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring NameToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(NextCharacter(text, i));
    return out;
}

// ASCII without decoding.
char32_t NextFoldedCharacter(std::string_view text, std::size_t& i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        ++i;
        return byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte;
    }
    return FoldCase(NextCharacter(text, i));
}

bool SameUtf8Name(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (NextFoldedCharacter(a, i) != NextFoldedCharacter(b, j))
            return false;
    return i == a.size() && j == b.size();
}

std::string FoldedUtf8Name(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size();)
        AppendUtf8(folded, NextFoldedCharacter(name, i));
    return folded;
}

} // namespace handheld::registry
