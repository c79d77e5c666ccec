#include "registry/reg_file.h"

#include "base/text.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string_view>
#include <utility>

namespace handheld::registry {

const char kRegFileHeader[] = "Windows Registry Editor Version 5.00";
const char kRegedit4Header[] = "REGEDIT4";

namespace {

const size_t kMaxLine = 80;

// ---- Reading ----
//
// Lines, names and data are looked at in place, as views of the decoded
// text, so that reading costs little more than one pass over the file.

using View = std::wstring_view;

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

View Trim(View text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool StartsWithNoCase(View text, View prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// 1..maxDigits hex digits, the whole of `text`.
bool ParseHexNumber(View text, size_t maxDigits, DWORD& number) {
    if (text.empty() || text.size() > maxDigits)
        return false;
    number = 0;
    for (wchar_t c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return false;
        number = number << 4 | static_cast<DWORD>(digit);
    }
    return true;
}

bool CheckedUtf16(const std::u16string& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
            units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
            return false;
    }
    return true;
}

// The older format's text is in the code page of the machine that wrote it,
// which the file does not say. The device's is taken to be Windows-1252 (the
// Western European ANSI code page): Latin-1 with the printable characters it
// puts at 0x80..0x9F; the five bytes it leaves undefined there stand for the
// C1 controls of the same number, as the platform's own conversion maps them.
wchar_t FromWindows1252(unsigned char byte) {
    static const char16_t k80To9F[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte <= 0x9F ? k80To9F[byte - 0x80] : byte;
}

// Whether the file, with no byte-order mark, opens with the older format's
// header line (which is ASCII in every code page).
bool OpensAsRegedit4(const std::string& bytes) {
    std::string_view first(bytes);
    first = first.substr(0, first.find('\n'));
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ' || first.back() == '\t'))
        first.remove_suffix(1);
    while (!first.empty() && (first.front() == ' ' || first.front() == '\t'))
        first.remove_prefix(1);
    return first == kRegedit4Header;
}

bool DecodeText(const std::string& bytes, std::wstring& text, std::string& error) {
    std::u16string units;
    if (OpensAsRegedit4(bytes)) {
        text.clear();
        for (char c : bytes)
            text += FromWindows1252(static_cast<unsigned char>(c));
    } else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        if (bytes.size() % 2 != 0) {
            error = "UTF-16 text of an odd number of bytes";
            return false;
        }
        for (size_t i = 2; i < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (!CheckedUtf16(units)) {
            error = "not valid UTF-16";
            return false;
        }
        text = Utf16ToWide(units);
    } else {
        size_t bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        bool ascii = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(bom), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            // What most registry files are, taken as it is.
            text.assign(bytes.begin() + static_cast<std::ptrdiff_t>(bom), bytes.end());
        } else {
            if (!Utf8ToUtf16(bytes.substr(bom), units)) {
                error = "not valid UTF-8";
                return false;
            }
            text = Utf16ToWide(units);
        }
    }
    if (text.find(L'\0') != std::wstring::npos) {
        error = "a NUL character in the text";
        return false;
    }
    return true;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A string value written as bytes in the older format holds 8-bit characters
// of the code page, each one a UTF-16 unit on the device.
std::vector<BYTE> Windows1252ToUtf16Bytes(const std::vector<BYTE>& eightBit) {
    std::vector<BYTE> bytes;
    for (BYTE byte : eightBit) {
        char16_t unit = static_cast<char16_t>(FromWindows1252(byte));
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

std::vector<BYTE> Utf16Bytes(const std::wstring& text) {
    std::vector<BYTE> bytes;
    for (char16_t unit : WideToUtf16(text)) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// A quoted string starting at text[pos]; `\\` and `\"` are its escapes. On
// success pos is just past the closing quote.
bool ParseQuoted(View text, size_t& pos, std::wstring& out) {
    if (pos >= text.size() || text[pos] != L'"')
        return false;
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        wchar_t c = text[pos];
        if (c == L'"') {
            ++pos;
            return true;
        }
        if (c == L'\\') {
            if (++pos == text.size() || (text[pos] != L'\\' && text[pos] != L'"'))
                return false;
            c = text[pos];
        }
        out += c;
    }
    return false;
}

// "01,ff, 2a" (may end in a comma, may be empty).
bool ParseByteList(View list, std::vector<BYTE>& bytes) {
    bytes.clear();
    if (Trim(list).empty())
        return true;
    size_t begin = 0;
    while (true) {
        size_t comma = list.find(L',', begin);
        View token = Trim(list.substr(begin, comma == View::npos ? View::npos : comma - begin));
        DWORD number;
        bool lastAfterComma = token.empty() && comma == View::npos && begin > 0;
        if (!lastAfterComma) {
            if (!ParseHexNumber(token, 2, number))
                return false;
            bytes.push_back(static_cast<BYTE>(number));
        }
        if (comma == View::npos)
            return true;
        begin = comma + 1;
    }
}

// The data after `=`: a string, dword:, hex: or hex(N):. False if none.
bool ParseData(View data, DWORD& type, std::vector<BYTE>& bytes) {
    if (!data.empty() && data[0] == L'"') {
        size_t pos = 0;
        std::wstring text;
        if (!ParseQuoted(data, pos, text) || pos != data.size())
            return false;
        type = REG_SZ;
        bytes = Utf16Bytes(text + L'\0');
        return true;
    }
    if (StartsWithNoCase(data, L"dword:")) {
        DWORD number;
        if (!ParseHexNumber(data.substr(6), 8, number))
            return false;
        type = REG_DWORD;
        bytes = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                 static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
        return true;
    }
    if (StartsWithNoCase(data, L"hex:")) {
        type = REG_BINARY;
        return ParseByteList(data.substr(4), bytes);
    }
    size_t close = data.find(L"):");
    if (StartsWithNoCase(data, L"hex(") && close != View::npos)
        return ParseHexNumber(data.substr(4, close - 4), 8, type) &&
               ParseByteList(data.substr(close + 2), bytes);
    return false;
}

// Whether data that did not parse is good data followed by a `;` comment.
bool HasTrailingComment(View data) {
    size_t end = 0;
    std::wstring text;
    if (!data.empty() && data[0] == L'"' && !ParseQuoted(data, end, text))
        return false;
    size_t semicolon = data.find(L';', end);
    if (semicolon == View::npos)
        return false;
    DWORD type;
    std::vector<BYTE> bytes;
    return ParseData(Trim(data.substr(0, semicolon)), type, bytes);
}

// A key path as a file spells it, with its root in canonical case; empty
// with the reason in `problem` when the path is not valid.
std::wstring CanonicalPath(View path, const char*& problem) {
    size_t slash = path.find(L'\\');
    std::wstring canonical = RootName(path.substr(0, slash));
    problem = "not a valid key path";
    if (canonical.empty())
        return canonical;
    if (slash != View::npos)
        canonical += path.substr(slash);
    problem = KeyPathProblem(canonical);
    return problem ? std::wstring() : canonical;
}

class Parser {
  public:
    Parser(View text, Tree& tree) : tree_(tree) {
        for (size_t begin = 0; begin <= text.size();) {
            size_t end = text.find(L'\n', begin);
            if (end == View::npos)
                end = text.size();
            View line = text.substr(begin, end - begin);
            if (!line.empty() && line.back() == L'\r')
                line.remove_suffix(1);
            lines_.push_back(line);
            begin = end + 1;
        }
    }

    bool Run(std::string& error) {
        View header = Trim(lines_[0]);
        eightBitStrings_ = header == Utf8ToWide(kRegedit4Header);
        if (header != Utf8ToWide(kRegFileHeader) && !eightBitStrings_)
            return Fail(0,
                        "the first line is neither \"" + std::string(kRegFileHeader) + "\" nor \"" +
                            kRegedit4Header + "\"",
                        error);
        for (size_t n = 1; n < lines_.size(); ++n) {
            View line = Trim(lines_[n]);
            size_t first = n; // a value's continuation lines advance n
            const char* problem = nullptr;
            if (line.empty() || line[0] == L';')
                continue;
            if (line[0] == L'[')
                problem = KeyLine(line);
            else if (line[0] == L'"' || line[0] == L'@')
                problem = ValueLine(line, n);
            else
                problem = "neither a key, a value nor a comment";
            if (problem)
                return Fail(first, problem, error);
        }
        return true;
    }

  private:
    bool Fail(size_t index, const std::string& problem, std::string& error) {
        error = "line " + std::to_string(index + 1) + ": " + problem;
        return false;
    }

    const char* KeyLine(View line) {
        if (line.back() != L']')
            return "a key line without its closing ]";
        bool remove = line.size() > 1 && line[1] == L'-';
        const char* problem = nullptr;
        std::wstring path =
            CanonicalPath(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)), problem);
        if (path.empty())
            return problem;
        deleted_ = remove;
        if (remove) {
            tree_.DeleteKey(path);
            current_ = nullptr;
        } else {
            current_ = &tree_.CreateKey(path);
        }
        return nullptr;
    }

    // `n` is advanced past any continuation lines.
    const char* ValueLine(View line, size_t& n) {
        if (!current_)
            return deleted_ ? "a value under a key that [-KEY] deletes" : "a value before any key";
        std::wstring name;
        size_t pos = 1;
        if (line[0] == L'"') {
            pos = 0;
            if (!ParseQuoted(line, pos, name))
                return "a value name without its closing quote";
        }
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos == line.size() || line[pos] != L'=')
            return "a value name without = after it";
        View data = Trim(line.substr(pos + 1));
        std::wstring joined; // the data of a value continued on further lines
        if (StartsWithNoCase(data, L"hex") && !data.empty() && data.back() == L'\\') {
            joined = data;
            while (!joined.empty() && joined.back() == L'\\') {
                if (++n == lines_.size() || Trim(lines_[n]).empty())
                    return "a continued line without its continuation";
                joined.pop_back();
                joined += Trim(lines_[n]);
            }
            data = joined;
        }
        if (data == L"-") {
            current_->DeleteValue(name);
            return nullptr;
        }
        DWORD type;
        std::vector<BYTE> bytes;
        if (!ParseData(data, type, bytes))
            return HasTrailingComment(data)
                       ? "a comment after a value (a comment takes a line of its own)"
                       : "value data that is neither \"text\", dword:, hex: nor hex(N):";
        if (eightBitStrings_ && IsStringType(type) && data[0] != L'"')
            bytes = Windows1252ToUtf16Bytes(bytes);
        current_->SetValue(name, type, std::move(bytes));
        return nullptr;
    }

    Tree& tree_;
    std::vector<View> lines_;      // of the text the parser was made with
    Key* current_ = nullptr;       // the key that value lines go to; none after [-KEY]
    bool deleted_ = false;         // the last key line was [-KEY]
    bool eightBitStrings_ = false; // REGEDIT4: hex(1), hex(2), hex(7) data are 8-bit text
};

// ---- Writing ----

std::wstring Quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"')
            out += L'\\';
        out += c;
    }
    return out + L'"';
}

// The text of a REG_SZ that holds exactly one NUL-terminated line of valid
// UTF-16; false for any other shape, which is then written as bytes.
bool AsText(const std::vector<BYTE>& data, std::wstring& text) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    std::u16string units;
    for (size_t i = 0; i < data.size(); i += 2)
        units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (units.back() != 0)
        return false;
    units.pop_back();
    if (units.find_first_of(u"\0\r\n", 0, 3) != std::u16string::npos || !CheckedUtf16(units))
        return false;
    text = Utf16ToWide(units);
    return true;
}

std::wstring HexText(unsigned number, int digits) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%0*x", digits, number);
    return buffer;
}

// Appends the value's data, what follows its `=`, to `out`. Given the
// column the data starts at, a long byte list is continued on further lines
// so that no line passes kMaxLine; without it, it stays on one line.
void AppendData(std::string& out, const Value& value, std::optional<size_t> column) {
    std::wstring text;
    if (value.type == REG_DWORD && value.data.size() == 4) {
        out += WideToUtf8(L"dword:" + HexText(value.data[0] | value.data[1] << 8 |
                                                  value.data[2] << 16 |
                                                  static_cast<unsigned>(value.data[3]) << 24,
                                              8));
        return;
    }
    if (value.type == REG_SZ && AsText(value.data, text)) {
        out += WideToUtf8(Quoted(text));
        return;
    }
    std::wstring prefix =
        value.type == REG_BINARY ? L"hex:" : L"hex(" + HexText(value.type, 1) + L"):";
    out += WideToUtf8(prefix);
    if (column)
        *column += prefix.size();
    const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < value.data.size(); ++i) {
        bool last = i + 1 == value.data.size();
        // Room for "xx," and the "\" that may follow it.
        if (column && *column + (last ? 2 : 4) > kMaxLine) {
            out += "\\\n  ";
            column = 2;
        }
        out += digits[value.data[i] >> 4];
        out += digits[value.data[i] & 0xF];
        if (!last)
            out += ',';
        if (column)
            *column += last ? 2 : 3;
    }
}

// Appends the value's line, and its continuation lines, to the file's text.
void AppendValue(std::string& out, const Value& value) {
    std::wstring name = (value.name.empty() ? L"@" : Quoted(value.name)) + L'=';
    out += WideToUtf8(name);
    AppendData(out, value, name.size());
}

} // namespace

bool ParseRegFile(const std::string& bytes, Tree& tree, std::string& error) {
    std::wstring text;
    if (!DecodeText(bytes, text, error))
        return false;
    return Parser(text, tree).Run(error);
}

std::string FormatRegValue(const Value& value) {
    std::string out;
    AppendValue(out, value);
    return out;
}

std::string FormatRegData(const Value& value) {
    std::string out;
    AppendData(out, value, std::nullopt);
    return out;
}

bool ParseRegData(const std::string& data, DWORD& type, std::vector<BYTE>& bytes) {
    std::u16string units;
    if (!Utf8ToUtf16(data, units))
        return false;
    std::wstring text = Utf16ToWide(units);
    // One line's data: what a file's line could hold.
    if (text.find_first_of(std::wstring(L"\0\r\n", 3)) != std::wstring::npos)
        return false;
    return ParseData(Trim(text), type, bytes);
}

std::string FormatRegFile(const Tree& tree) {
    std::string out = std::string(kRegFileHeader) + "\n\n";
    for (const Key& key : tree.Keys()) {
        if (key.IsRoot() && key.Values().empty())
            continue;
        out += '[' + WideToUtf8(key.Path()) + "]\n";
        for (const Value& value : key.Values()) {
            AppendValue(out, value);
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

} // namespace handheld::registry
