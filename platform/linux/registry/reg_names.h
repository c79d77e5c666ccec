// Key and value names as the registry's tree (reg_tree.h) holds them: UTF-8,
// compared without regard to case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace handheld::registry {

// Upper case of the letters that have a simple one-to-one mapping (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic); other characters are
// their own.
char32_t FoldCase(char32_t c);

// One character of the UTF-8 `name` at name[i], folded, and i advanced past
// it. A byte that starts no sequence is taken as it is.
char32_t NextFoldedCharacter(std::string_view name, std::size_t& i);

// Whether the UTF-8 names are the same but for case.
bool SameUtf8Name(std::string_view a, std::string_view b);

// The name with every character folded, for indexes keyed by name.
std::string FoldedUtf8Name(std::string_view name);

// The name's length in the device's 16-bit WCHARs: a character beyond the
// Basic Multilingual Plane takes two.
std::size_t DeviceNameLength(std::string_view name);

// Between the callers' wide names and the stored UTF-8 ones.
std::string NameToUtf8(std::wstring_view name);
std::wstring NameToWide(std::string_view name);

} // namespace handheld::registry
