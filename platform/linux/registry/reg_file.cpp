#include "registry/reg_file.h"

#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace handheld::registry {

const char kRegFileHeader[] = "Windows Registry Editor Version 5.00";
const char kRegedit4Header[] = "REGEDIT4";

namespace {

const size_t kMaxLine = 80;

// ---- Text ----
//
// The reader takes the file's text as UTF-8, where a file written here
// already is, and looks at its lines, names and data in place, as views of
// that text; names are made wide only as keys and values take them. So
// reading costs little more than one pass over the file.

using Text = std::string_view;

bool IsAscii(Text text) {
    const char* at = text.data();
    const char* end = at + text.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, at, 8);
        if (eight & 0x8080808080808080ull)
            return false;
    }
    for (; at != end; ++at)
        if (static_cast<unsigned char>(*at) >= 0x80)
            return false;
    return true;
}

// One code point of valid UTF-8 at text[i]; i is advanced past it.
char32_t NextCodePoint(Text text, size_t& i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t c = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    return c;
}

// Valid UTF-8 `text` appended to a wide string.
void AppendWide(Text text, std::wstring& out) {
    for (size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(NextCodePoint(text, i));
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16Unit(std::vector<BYTE>& bytes, char32_t unit) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
}

// Valid UTF-8 `text` as the device stores a string, UTF-16LE.
void AppendUtf16Bytes(Text text, std::vector<BYTE>& bytes) {
    for (size_t i = 0; i < text.size();) {
        char32_t c = NextCodePoint(text, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            AppendUtf16Unit(bytes, 0xD800 | c >> 10);
            AppendUtf16Unit(bytes, 0xDC00 | (c & 0x3FF));
        } else {
            AppendUtf16Unit(bytes, c);
        }
    }
}

// The length of valid UTF-8 `text` in the device's 16-bit WCHARs: a
// character beyond the Basic Multilingual Plane (four bytes) takes two.
size_t DeviceLength(Text text) {
    size_t length = 0;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        length += (byte & 0xC0) != 0x80;
        length += byte >= 0xF0;
    }
    return length;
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
char32_t FromWindows1252(unsigned char byte) {
    static const char16_t k80To9F[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte <= 0x9F ? k80To9F[byte - 0x80] : byte;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

Text Trim(Text text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Whether the file, with no byte-order mark, opens with the older format's
// header line (which is ASCII in every code page).
bool OpensAsRegedit4(Text bytes) {
    Text first(bytes);
    first = first.substr(0, first.find('\n'));
    while (!first.empty() && (first.back() == '\r' || IsBlank(first.back())))
        first.remove_suffix(1);
    return Trim(first) == kRegedit4Header;
}

// The file's text as UTF-8: a view of the bytes themselves when they are
// UTF-8 already, else of `decoded`.
bool DecodeText(Text bytes, std::string& decoded, Text& text, std::string& error) {
    if (OpensAsRegedit4(bytes)) {
        text = bytes;
        if (!IsAscii(text)) {
            for (char c : bytes)
                AppendUtf8(decoded, FromWindows1252(static_cast<unsigned char>(c)));
            text = decoded;
        }
    } else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        if (bytes.size() % 2 != 0) {
            error = "UTF-16 text of an odd number of bytes";
            return false;
        }
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (size_t i = 2; i < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (!CheckedUtf16(units)) {
            error = "not valid UTF-16";
            return false;
        }
        decoded = Utf16ToUtf8(units);
        text = decoded;
    } else {
        text = bytes;
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        if (!IsAscii(text) && !IsUtf8(text)) {
            error = "not valid UTF-8";
            return false;
        }
    }
    if (text.find('\0') != Text::npos) {
        error = "a NUL character in the text";
        return false;
    }
    return true;
}

// The text's lines one after the other, without their line ends (LF, or
// CRLF), numbered from 1.
class Lines {
  public:
    explicit Lines(Text text) : text_(text) {}

    // False once the last line has been given.
    bool Next(Text& line) {
        if (at_ > text_.size())
            return false;
        size_t end = text_.find('\n', at_);
        if (end == Text::npos)
            end = text_.size();
        line = text_.substr(at_, end - at_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at_ = end + 1;
        ++number_;
        return true;
    }

    // The number of the line last given.
    size_t Number() const { return number_; }

  private:
    Text text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

// ---- Reading ----

bool StartsWithNoCase(Text text, Text prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1..maxDigits hex digits, the whole of `text`.
bool ParseHexNumber(Text text, size_t maxDigits, DWORD& number) {
    if (text.empty() || text.size() > maxDigits)
        return false;
    number = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return false;
        number = number << 4 | static_cast<DWORD>(digit);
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
    for (BYTE byte : eightBit)
        AppendUtf16Unit(bytes, FromWindows1252(byte));
    return bytes;
}

// A quoted string starting at text[pos]; `\\` and `\"` are its escapes. On
// success pos is just past the closing quote. Both are ASCII, which no byte
// of a longer UTF-8 sequence is, so the text is taken byte by byte.
bool ParseQuoted(Text text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < text.size();) {
        size_t special = text.find_first_of("\"\\", pos);
        if (special == Text::npos)
            return false;
        out.append(text.data() + pos, special - pos);
        pos = special + 1;
        if (text[special] == '"')
            return true;
        if (pos == text.size() || (text[pos] != '\\' && text[pos] != '"'))
            return false;
        out += text[pos++];
    }
    return false;
}

// "01,ff, 2a" (may end in a comma, may be empty).
bool ParseByteList(Text list, std::vector<BYTE>& bytes) {
    bytes.clear();
    if (Trim(list).empty())
        return true;
    bytes.reserve(list.size() / 3 + 1);
    size_t begin = 0;
    while (true) {
        size_t comma = list.find(',', begin);
        Text token = Trim(list.substr(begin, comma == Text::npos ? Text::npos : comma - begin));
        DWORD number;
        bool lastAfterComma = token.empty() && comma == Text::npos && begin > 0;
        if (!lastAfterComma) {
            if (!ParseHexNumber(token, 2, number))
                return false;
            bytes.push_back(static_cast<BYTE>(number));
        }
        if (comma == Text::npos)
            return true;
        begin = comma + 1;
    }
}

// The data after `=`: a string, dword:, hex: or hex(N):. False if none.
bool ParseData(Text data, DWORD& type, std::vector<BYTE>& bytes) {
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        std::string text;
        if (!ParseQuoted(data, pos, text) || pos != data.size())
            return false;
        type = REG_SZ;
        bytes.clear();
        AppendUtf16Bytes(text, bytes);
        AppendUtf16Unit(bytes, 0);
        return true;
    }
    if (StartsWithNoCase(data, "dword:")) {
        DWORD number;
        if (!ParseHexNumber(data.substr(6), 8, number))
            return false;
        type = REG_DWORD;
        bytes = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                 static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
        return true;
    }
    if (StartsWithNoCase(data, "hex:")) {
        type = REG_BINARY;
        return ParseByteList(data.substr(4), bytes);
    }
    size_t close = data.find("):");
    if (StartsWithNoCase(data, "hex(") && close != Text::npos)
        return ParseHexNumber(data.substr(4, close - 4), 8, type) &&
               ParseByteList(data.substr(close + 2), bytes);
    return false;
}

// Whether data that did not parse is good data followed by a `;` comment.
bool HasTrailingComment(Text data) {
    size_t end = 0;
    std::string text;
    if (!data.empty() && data[0] == '"' && !ParseQuoted(data, end, text))
        return false;
    size_t semicolon = data.find(';', end);
    if (semicolon == Text::npos)
        return false;
    DWORD type;
    std::vector<BYTE> bytes;
    return ParseData(Trim(data.substr(0, semicolon)), type, bytes);
}

// What is wrong with backslash-separated `names` that follow a name `depth`
// levels below the root, or null; the same reasons as KeyPathProblem's.
const char* NamesProblem(Text names, size_t depth) {
    if (names.find('\r') != Text::npos)
        return "a line break in a key name";
    for (size_t at = 0;;) {
        size_t end = std::min(names.find('\\', at), names.size());
        if (end == at)
            return "an empty key name";
        if (DeviceLength(names.substr(at, end - at)) > kMaxKeyNameLength)
            return "a key name longer than 255 characters";
        if (++depth > kMaxKeyDepth)
            return "a key more than 512 levels below its root";
        if (end == names.size())
            return nullptr;
        at = end + 1;
    }
}

// A key path as a file spells it, with its root in canonical case; empty
// with the reason in `problem` when the path is not valid.
std::wstring CanonicalPath(Text spelled, const char*& problem) {
    std::wstring path;
    AppendWide(spelled, path);
    size_t slash = path.find(L'\\');
    std::wstring canonical = RootName(std::wstring_view(path).substr(0, slash));
    problem = "not a valid key path";
    if (canonical.empty())
        return canonical;
    if (slash != std::wstring::npos)
        canonical.append(path, slash);
    problem = KeyPathProblem(canonical);
    return problem ? std::wstring() : canonical;
}

class Parser {
  public:
    Parser(Text text, Tree& tree) : lines_(text), tree_(tree) {}

    bool Run(std::string& error) {
        Text header;
        lines_.Next(header);
        header = Trim(header);
        eightBitStrings_ = header == kRegedit4Header;
        if (header != kRegFileHeader && !eightBitStrings_)
            return Fail(1,
                        "the first line is neither \"" + std::string(kRegFileHeader) + "\" nor \"" +
                            kRegedit4Header + "\"",
                        error);
        for (Text line; lines_.Next(line);) {
            line = Trim(line);
            size_t first = lines_.Number(); // a value's continuation lines move on
            const char* problem = nullptr;
            if (line.empty() || line[0] == ';')
                continue;
            if (line[0] == '[')
                problem = KeyLine(line);
            else if (line[0] == '"' || line[0] == '@')
                problem = ValueLine(line);
            else
                problem = "neither a key, a value nor a comment";
            if (problem)
                return Fail(first, problem, error);
        }
        return true;
    }

  private:
    bool Fail(size_t number, const std::string& problem, std::string& error) {
        error = "line " + std::to_string(number) + ": " + problem;
        return false;
    }

    const char* KeyLine(Text line) {
        if (line.back() != ']')
            return "a key line without its closing ]";
        bool remove = line.size() > 1 && line[1] == '-';
        Text spelled = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
        deleted_ = remove;
        if (!remove)
            return OpenKey(spelled);
        const char* problem = nullptr;
        std::wstring path = CanonicalPath(spelled, problem);
        if (path.empty())
            return problem;
        tree_.DeleteKey(path);
        current_ = nullptr;
        spelled_.clear();
        chain_.clear();
        return nullptr;
    }

    // Makes the key the line names current, creating it and its parents
    // where missing. A file names each key's parents before it, so most
    // lines begin with the names of the line before: those were checked and
    // found then, and the walk starts from the deepest key they share.
    const char* OpenKey(Text spelled) {
        size_t shared = 0; // names from the root on, spelled as the last key line spelled them
        size_t at = 0;     // where the first name not shared begins; past the end for none
        while (shared < chain_.size()) {
            size_t end = std::min(spelled.find('\\', at), spelled.size());
            if (end > spelled_.size() ||
                spelled_.compare(at, end - at, spelled, at, end - at) != 0 ||
                (end < spelled_.size() && spelled_[end] != '\\'))
                break;
            ++shared;
            at = end + 1;
            if (end == spelled.size())
                break;
        }
        std::wstring root;
        if (shared == 0) {
            size_t end = std::min(spelled.find('\\'), spelled.size());
            name_.clear();
            AppendWide(spelled.substr(0, end), name_);
            root = RootName(name_);
            if (root.empty())
                return "not a valid key path";
            at = end + 1;
        }
        bool more = at <= spelled.size();
        Text names = more ? spelled.substr(at) : Text();
        if (more) {
            if (const char* problem = NamesProblem(names, std::max<size_t>(shared, 1) - 1))
                return problem;
        }
        chain_.resize(shared);
        if (shared == 0)
            chain_.push_back(&tree_.CreateSubkey(nullptr, root));
        for (size_t begin = 0; more; begin = at) {
            size_t end = std::min(names.find('\\', begin), names.size());
            name_.clear();
            AppendWide(names.substr(begin, end - begin), name_);
            chain_.push_back(&tree_.CreateSubkey(chain_.back(), name_));
            more = end < names.size();
            at = end + 1;
        }
        spelled_.assign(spelled.data(), spelled.size());
        current_ = chain_.back();
        return nullptr;
    }

    const char* ValueLine(Text line) {
        if (!current_)
            return deleted_ ? "a value under a key that [-KEY] deletes" : "a value before any key";
        name_.clear();
        size_t pos = 1;
        if (line[0] == '"') {
            pos = 0;
            if (!ParseQuoted(line, pos, quoted_))
                return "a value name without its closing quote";
            AppendWide(quoted_, name_);
        }
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos == line.size() || line[pos] != '=')
            return "a value name without = after it";
        Text data = Trim(line.substr(pos + 1));
        std::string joined; // the data of a value continued on further lines
        if (StartsWithNoCase(data, "hex") && data.back() == '\\') {
            joined = data;
            while (!joined.empty() && joined.back() == '\\') {
                Text next;
                if (!lines_.Next(next) || Trim(next).empty())
                    return "a continued line without its continuation";
                joined.pop_back();
                joined += Trim(next);
            }
            data = joined;
        }
        if (data == "-") {
            current_->DeleteValue(name_);
            return nullptr;
        }
        DWORD type;
        std::vector<BYTE> bytes;
        if (!ParseData(data, type, bytes))
            return HasTrailingComment(data)
                       ? "a comment after a value (a comment takes a line of its own)"
                       : "value data that is neither \"text\", dword:, hex: nor hex(N):";
        if (eightBitStrings_ && IsStringType(type) && data[0] != '"')
            bytes = Windows1252ToUtf16Bytes(bytes);
        current_->SetValue(name_, type, std::move(bytes));
        return nullptr;
    }

    Lines lines_;
    Tree& tree_;
    Key* current_ = nullptr;       // the key that value lines go to; none after [-KEY]
    bool deleted_ = false;         // the last key line was [-KEY]
    bool eightBitStrings_ = false; // REGEDIT4: hex(1), hex(2), hex(7) data are 8-bit text
    // The last key line's path as it spelled it, and the key of each of its
    // names from the root on.
    std::string spelled_;
    std::vector<Key*> chain_;
    std::wstring name_;  // room for a name, reused from one to the next
    std::string quoted_; // likewise, for a quoted name as the file has it
};

// ---- Writing ----
//
// Straight into the file's UTF-8 text, with no wide string on the way.

const char kHexDigits[] = "0123456789abcdef";

// A name or a path's name as UTF-8, ASCII (what almost every name is) copied
// as it is.
void AppendName(std::string& out, const std::wstring& name) {
    size_t at = out.size();
    out.resize(at + name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (static_cast<unsigned long>(name[i]) >= 0x80) {
            out.resize(at + i);
            for (; i < name.size(); ++i)
                AppendUtf8(out, static_cast<char32_t>(name[i]));
            return;
        }
        out[at + i] = static_cast<char>(name[i]);
    }
}

// `name` quoted as the file quotes it, `\` and `"` escaped; the number of
// characters that makes.
size_t AppendQuoted(std::string& out, const std::wstring& name) {
    out += '"';
    size_t written = name.size() + 2;
    for (wchar_t c : name) {
        if (c == L'\\' || c == L'"') {
            out += '\\';
            ++written;
        }
        AppendUtf8(out, static_cast<char32_t>(c));
    }
    out += '"';
    return written;
}

char16_t Unit(const std::vector<BYTE>& data, size_t i) {
    return static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whether a REG_SZ holds exactly one NUL-terminated line of valid UTF-16,
// which the file writes as text; any other shape is written as bytes.
bool IsOneLineOfText(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    size_t count = data.size() / 2;
    if (Unit(data, count - 1) != 0)
        return false;
    for (size_t i = 0; i + 1 < count; ++i) {
        char16_t unit = Unit(data, i);
        if (unit == 0 || unit == u'\r' || unit == u'\n')
            return false;
        if (IsHighSurrogate(unit) && i + 2 < count && IsLowSurrogate(Unit(data, i + 1)))
            ++i;
        else if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
            return false;
    }
    return true;
}

// The text of such a REG_SZ, quoted as the file quotes it.
void AppendQuotedText(std::string& out, const std::vector<BYTE>& data) {
    out += '"';
    for (size_t i = 0; i + 1 < data.size() / 2; ++i) {
        char32_t c = Unit(data, i);
        if (IsHighSurrogate(static_cast<char16_t>(c)))
            c = 0x10000 + ((c - 0xD800) << 10) + (Unit(data, ++i) - 0xDC00);
        if (c == U'\\' || c == U'"')
            out += '\\';
        AppendUtf8(out, c);
    }
    out += '"';
}

// Appends the value's data, what follows its `=`, to `out`. Given the
// column the data starts at, a long byte list is continued on further lines
// so that no line passes kMaxLine; without it, it stays on one line.
void AppendData(std::string& out, const Value& value, std::optional<size_t> column) {
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                       static_cast<DWORD>(value.data[3]) << 24;
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4)
            out += kHexDigits[number >> shift & 0xF];
        return;
    }
    if (value.type == REG_SZ && IsOneLineOfText(value.data)) {
        AppendQuotedText(out, value.data);
        return;
    }
    size_t start = out.size();
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        out += "hex(";
        int shift = 28;
        while (shift > 0 && (value.type >> shift & 0xF) == 0)
            shift -= 4;
        for (; shift >= 0; shift -= 4)
            out += kHexDigits[value.type >> shift & 0xF];
        out += "):";
    }
    if (column)
        *column += out.size() - start;
    for (size_t i = 0; i < value.data.size(); ++i) {
        bool last = i + 1 == value.data.size();
        // Room for "xx," and the "\" that may follow it.
        if (column && *column + (last ? 2 : 4) > kMaxLine) {
            out += "\\\n  ";
            column = 2;
        }
        out += kHexDigits[value.data[i] >> 4];
        out += kHexDigits[value.data[i] & 0xF];
        if (!last)
            out += ',';
        if (column)
            *column += last ? 2 : 3;
    }
}

// Appends the value's line, and its continuation lines, to the file's text.
void AppendValue(std::string& out, const Value& value) {
    size_t column = 1;
    if (value.name.empty())
        out += '@';
    else
        column = AppendQuoted(out, value.name);
    out += '=';
    AppendData(out, value, column + 1);
}

} // namespace

bool ParseRegFile(std::string_view bytes, Tree& tree, std::string& error) {
    std::string decoded;
    Text text;
    if (!DecodeText(bytes, decoded, text, error))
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
    // One line's data: what a file's line could hold.
    if (!IsUtf8(data) || data.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
        return false;
    return ParseData(Trim(data), type, bytes);
}

std::string FormatRegFile(const Tree& tree) {
    std::string out = std::string(kRegFileHeader) + "\n\n";
    std::vector<const Key*> path; // the key and its parents, the key first
    for (const Key& key : tree.Keys()) {
        if (key.IsRoot() && key.Values().empty())
            continue;
        path.clear();
        for (const Key* at = &key; at; at = at->Parent())
            path.push_back(at);
        out += '[';
        for (size_t n = path.size(); n-- > 0;) {
            AppendName(out, path[n]->Name());
            out += n > 0 ? '\\' : ']';
        }
        out += '\n';
        for (const Value& value : key.Values()) {
            AppendValue(out, value);
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

} // namespace handheld::registry
