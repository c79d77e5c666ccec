// A registry value on the handheld command line: the TYPE and DATA that
// `handheld reg set` takes, and the text `handheld reg get` prints, for
//   dword NUMBER     32 bits                  printed 0x4b
//   qword NUMBER     64 bits                  printed 0x4b
//   sz TEXT          text (UTF-8)             printed as the text
//   expand_sz TEXT   the same
//   multi_sz TEXT... texts, none of them empty  printed one per line
//   binary BYTES     hex bytes with commas, as a .reg file writes them:
//                    01,02,ff                 printed so
// (types also as REG_DWORD and so on, any case). A value of any other type
// or shape (a REG_DWORD of two bytes, say) is printed as a .reg file writes
// its data, "hex(4):05,00". Numbers are taken in hex with 0x or in decimal;
// a dword also from -0x80000000, a qword from -0x8000000000000000, kept as
// their two's complement.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace handheld::tool {

// A value as the Reg* calls take and give it: strings as the caller's WCHARs
// with their NULs, anything else as its bytes.
struct RegData {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// `type` and the data arguments after it. Throws UsageError when they are
// not a value of a type above.
RegData ParseRegSetData(const std::string& type, const std::vector<std::string>& data);

// What `reg get` prints for the value, a line end after each line.
std::string FormatRegGetData(const RegData& data);

} // namespace handheld::tool
