/*
 * Converts registry data between command-line text and the bytes the registry calls use, one
 * direction for setting a value and the other for printing it. Both directions choose the form by
 * the value's type: numbers pass through little-endian bytes, strings through WCHARs with their
 * NULs, and binary data through the registry's own .reg reader and writer. The .reg form also
 * serves for printing data whose type or size fits none of the plain forms.
 */
#include "reg_value_text.h"

#include "command.h"
#include "command.h"

#include "base/text.h"
#include "registry/reg_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

namespace handheld::tool {

namespace {

struct TypeName {
    const char* name;
    DWORD type;
};

const TypeName kTypes[] = {
    {"dword", REG_DWORD},         {"qword", REG_QWORD},       {"sz", REG_SZ},
    {"expand_sz", REG_EXPAND_SZ}, {"multi_sz", REG_MULTI_SZ}, {"binary", REG_BINARY},
};

DWORD ParseType(const std::string& text) {
    std::string name = Lowercase(text);
    // One leading "reg_" is dropped after lowercasing, so REG_DWORD and dword both find "dword".
    if (name.rfind("reg_", 0) == 0)
        name = name.substr(4);
    for (const TypeName& known : kTypes)
        if (name == known.name)
            return known.type;
    throw UsageError("unknown TYPE '" + text +
                     "': dword, qword, sz, expand_sz, multi_sz or binary");
}

// The lowest byte goes first and bits above `size` bytes are dropped: 0x4b in 4 bytes is 4b 00 00
// 00.
std::vector<BYTE> LittleEndian(std::uint64_t number, std::size_t size) {
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<BYTE>(number >> (8 * i)));
    return bytes;
}

// Starts at the last byte, the highest. Beyond eight bytes the upper ones would be shifted out, so
// callers check the size first.
std::uint64_t FromLittleEndian(const std::vector<BYTE>& bytes) {
    std::uint64_t number = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        number = number << 8 | bytes[i];
    return number;
}

// The caller's WCHARs of `text`, its NUL included.
void AppendText(std::vector<BYTE>& bytes, const std::wstring& text) {
    const BYTE* first = reinterpret_cast<const BYTE*>(text.c_str());
    bytes.insert(bytes.end(), first, first + (text.size() + 1) * sizeof(WCHAR));
}

std::wstring TextOf(const std::vector<BYTE>& bytes) {
    // The division drops an odd byte at the end, so stored data of any length can be read. NULs
    // are kept for the caller to deal with.
    std::wstring text(bytes.size() / sizeof(WCHAR), L'\0');
    if (!text.empty())
        std::memcpy(&text[0], bytes.data(), text.size() * sizeof(WCHAR));
    return text;
}

// The data as a .reg file writes it after `=`.
std::string RegFileData(const RegData& data) {
    return registry::FormatRegData(registry::Value{L"", data.type, data.bytes});
}

} // namespace

RegData ParseRegSetData(const std::string& typeText, const std::vector<std::string>& data) {
    RegData value;
    value.type = ParseType(typeText);
    if (value.type == REG_MULTI_SZ) {
        for (const std::string& text : data) {
            // An empty string would end the list there.
            if (text.empty())
                throw UsageError("a multi_sz cannot hold an empty text");
            AppendText(value.bytes, Utf8ToWide(text));
        }
        // The empty text adds the NUL that ends the list: a and b become a NUL b NUL NUL, and no
        // texts at all become a single NUL.
        AppendText(value.bytes, L"");
        return value;
    }
    if (data.size() != 1)
        throw UsageError("a " + Lowercase(typeText) + " takes one DATA");
    const std::string& text = data[0];
    switch (value.type) {
    case REG_DWORD:
        // The range spans signed and unsigned 32-bit numbers, and the low four bytes are the same
        // for either spelling: -1 and 0xffffffff both store ff ff ff ff.
        value.bytes = LittleEndian(static_cast<std::uint64_t>(ParseSigned(
                                       text, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::uint32_t>::max(), "DWORD")),
                                   4);
        break;
    case REG_QWORD:
        value.bytes = LittleEndian(ParseParameter(text, "QWORD"), 8);
        break;
    case REG_BINARY: {
        DWORD type = REG_NONE;
        // The prefix makes the argument a .reg byte list, and the type read back must still be
        // REG_BINARY.
        if (!registry::ParseRegData("hex:" + text, type, value.bytes) || type != REG_BINARY)
            throw UsageError("not a byte list for binary: '" + text +
                             "' (hex bytes with commas, 01,02,ff)");
        break;
    }
    default: // REG_SZ, REG_EXPAND_SZ
        AppendText(value.bytes, Utf8ToWide(text));
        break;
    }
    return value;
}

std::string FormatRegGetData(const RegData& data) {
    // Room for the longest number: 0x, sixteen hex digits and the NUL take 19.
    char number[24];
    switch (data.type) {
    case REG_DWORD:
    case REG_QWORD:
        // A size that does not match the type leaves the switch for the .reg form at the end, so
        // no bytes are hidden or made up.
        if (data.bytes.size() != (data.type == REG_DWORD ? 4u : 8u))
            break;
        std::snprintf(number, sizeof number, "0x%" PRIx64, FromLittleEndian(data.bytes));
        return std::string(number) + "\n";
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::wstring text = TextOf(data.bytes);
        // Printing stops at the first NUL; a string stored without one is printed whole, since
        // substr then gets npos.
        return WideToUtf8(text.substr(0, text.find(L'\0'))) + "\n";
    }
    case REG_MULTI_SZ: {
        // Each text up to its NUL; the empty one after the last ends them.
        std::wstring texts = TextOf(data.bytes);
        std::string lines;
        for (std::size_t begin = 0; begin < texts.size();) {
            // A last text without a NUL runs to the end of the data. With a NUL b NUL NUL, begin
            // goes 0, 2, 4, and the NUL found at 4 itself stops the loop.
            std::size_t end = std::min(texts.find(L'\0', begin), texts.size());
            if (end == begin)
                break;
            lines += WideToUtf8(texts.substr(begin, end - begin)) + "\n";
            begin = end + 1;
        }
        return lines;
    }
    case REG_BINARY:
        // Without its "hex:" the list has the form that ParseRegSetData takes, which puts the
        // prefix back.
        return RegFileData(data).substr(std::strlen("hex:")) + "\n";
    default:
        break;
    }
    return RegFileData(data) + "\n";
}

} // namespace handheld::tool
