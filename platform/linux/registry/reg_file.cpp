#include "registry/reg_file.h"

#include "base/text.h"
#include "registry/reg_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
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

void AppendUtf16Unit(std::vector<BYTE>& bytes, char32_t unit) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
}

// Valid UTF-8 `text` as the device stores a string, UTF-16LE.
void AppendUtf16Bytes(Text text, std::vector<BYTE>& bytes) {
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        if (!DecodeUtf8(text, i, c)) // never, in text the reader checked
            c = static_cast<unsigned char>(text[i++]);
        if (c >= 0x10000) {
            c -= 0x10000;
            AppendUtf16Unit(bytes, 0xD800 | c >> 10);
            AppendUtf16Unit(bytes, 0xDC00 | (c & 0x3FF));
        } else {
            AppendUtf16Unit(bytes, c);
        }
    }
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

// UTF-16LE text after its byte-order mark, as UTF-8.
bool DecodeUtf16(Text bytes, std::string& decoded, std::string& error) {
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
    return true;
}

using Source = std::function<size_t(char* into, size_t room)>;

// The lines of a text read from a source a piece at a time, without their
// line ends (LF, or CRLF), numbered from 1, each in UTF-8: a line is good
// until the next is asked for. What the text is comes from its start: the
// older format's header line makes it Windows-1252, turned into UTF-8 line
// by line; else it is UTF-8, after a byte-order mark if it has one, checked
// line by line. A line that is not valid UTF-8, or holds a NUL, ends the
// lines and says what is wrong (Problem), since the whole text is refused
// then, whatever else it holds; CheckRest looks for such a line in what was
// not given, and one that is not UTF-8 is said before a NUL, wherever each
// is.
class SourceLines {
  public:
    enum class Start { Detect, Utf8 };

    SourceLines(const Source& source, Start start)
        : source_(source), buffer_(new char[kPiece]), room_(kPiece) {
        if (start == Start::Utf8)
            return;
        // The first line whole says what the text is.
        for (size_t from = 0; Held().find('\n', from) == Text::npos;) {
            from = Held().size();
            if (!Fill())
                break;
        }
        utf16_ = Held().substr(0, 2) == "\xFF\xFE";
        eightBit_ = OpensAsRegedit4(Held());
        if (!utf16_ && !eightBit_ && Held().substr(0, 3) == "\xEF\xBB\xBF")
            begin_ += 3;
    }

    // Whether the text is UTF-16LE with its byte-order mark, which is not
    // read by lines: TakeAll gives all its bytes.
    bool IsUtf16() const { return utf16_; }
    std::string TakeAll() {
        std::string all(Held());
        begin_ = end_;
        while (Fill()) {
            all.append(Held());
            begin_ = end_;
        }
        return all;
    }

    // False once the last line has been given, or a line that is wrong.
    bool Next(Text& line) {
        Text raw;
        if (stopped_ || !NextRaw(raw))
            return false;
        ++number_;
        if (!Check(raw, line)) {
            stopped_ = true;
            return false;
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    }

    // The number of the line last given.
    size_t Number() const { return number_; }

    void CheckRest() {
        Text raw, line;
        while (!badUtf8_ && !(eightBit_ && nul_) && NextRaw(raw))
            Check(raw, line);
    }

    const char* Problem() const {
        return badUtf8_ ? "not valid UTF-8" : nul_ ? "a NUL character in the text" : nullptr;
    }

  private:
    static constexpr size_t kPiece = 64 * 1024;

    Text Held() const { return Text(buffer_.get() + begin_, end_ - begin_); }

    // More of the text after what is held; false at its end.
    bool Fill() {
        if (ended_)
            return false;
        if (begin_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == room_) { // a line longer than the room
            std::unique_ptr<char[]> larger(new char[2 * room_]);
            std::memcpy(larger.get(), buffer_.get(), end_);
            buffer_ = std::move(larger);
            room_ *= 2;
        }
        size_t count = source_(buffer_.get() + end_, room_ - end_);
        if (count == 0) {
            ended_ = true;
            return false;
        }
        end_ += count;
        return true;
    }

    bool NextRaw(Text& raw) {
        size_t newline;
        for (size_t from = 0; (newline = Held().find('\n', from)) == Text::npos;) {
            from = Held().size();
            if (!Fill())
                break;
        }
        if (newline != Text::npos) {
            raw = Held().substr(0, newline);
            begin_ += newline + 1;
            return true;
        }
        if (last_) // the text ended with the line before
            return false;
        last_ = true;
        raw = Held();
        begin_ = end_;
        return true;
    }

    bool Check(Text raw, Text& line) {
        nul_ = nul_ || raw.find('\0') != Text::npos;
        line = raw;
        if (eightBit_ && !IsAscii(raw)) {
            decoded_.clear();
            for (char c : raw)
                AppendUtf8(decoded_, FromWindows1252(static_cast<unsigned char>(c)));
            line = decoded_;
        } else if (!eightBit_ && !IsAscii(raw) && !IsUtf8(raw)) {
            badUtf8_ = true;
        }
        return !nul_ && !badUtf8_;
    }

    const Source& source_;
    std::unique_ptr<char[]> buffer_;
    size_t room_;
    size_t begin_ = 0, end_ = 0; // what is held of the text
    bool ended_ = false;         // the source has given all
    bool last_ = false;          // the line after the last line end has been given
    bool stopped_ = false;
    size_t number_ = 0;
    bool utf16_ = false, eightBit_ = false;
    bool badUtf8_ = false, nul_ = false;
    std::string decoded_; // a line turned into UTF-8
};

// ---- Reading ----

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the two are the same but for the case of ASCII letters, which is
// how names compare where one side is ASCII: no other character folds to an
// ASCII letter.
bool SameNoCase(Text a, Text b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(Text text, Text prefix) {
    return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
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

// The canonical spelling of the root `name` names in any case, or null.
const char* CanonicalRoot(Text name) {
    for (const char* root :
         {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"})
        if (SameNoCase(name, root))
            return root;
    return nullptr;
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
        if (DeviceNameLength(names.substr(at, end - at)) > kMaxKeyNameLength)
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
    std::wstring path = Utf8ToWide(spelled);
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
    Parser(SourceLines& lines, Tree& tree) : lines_(lines), tree_(tree) {}

    // A text that is not valid UTF-8, or holds a NUL, is refused for that
    // before anything its lines hold.
    bool Run(std::string& error) {
        bool read = RunLines(error);
        lines_.CheckRest();
        if (const char* problem = lines_.Problem()) {
            error = problem;
            return false;
        }
        return read;
    }

  private:
    bool RunLines(std::string& error) {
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
        // A root is where every key of its kind lives, so it is never
        // deleted, by a file as by `reg delete`: its keys are, one by one.
        if (path.find(L'\\') == std::wstring::npos)
            return "a root cannot be deleted";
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
        const char* root = nullptr;
        if (shared == 0) {
            size_t end = std::min(spelled.find('\\'), spelled.size());
            root = CanonicalRoot(spelled.substr(0, end));
            if (!root)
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
            chain_.push_back(&tree_.CreateUtf8Subkey(nullptr, root));
        for (size_t begin = 0; more; begin = at) {
            size_t end = std::min(names.find('\\', begin), names.size());
            chain_.push_back(
                &tree_.CreateUtf8Subkey(chain_.back(), names.substr(begin, end - begin)));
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
        quoted_.clear();
        size_t pos = 1;
        if (line[0] == '"') {
            pos = 0;
            if (!ParseQuoted(line, pos, quoted_))
                return "a value name without its closing quote";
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
            current_->DeleteUtf8Value(quoted_);
            return nullptr;
        }
        DWORD type;
        if (!ParseData(data, type, bytes_))
            return HasTrailingComment(data)
                       ? "a comment after a value (a comment takes a line of its own)"
                       : "value data that is neither \"text\", dword:, hex: nor hex(N):";
        if (eightBitStrings_ && IsStringType(type) && data[0] != '"')
            bytes_ = Windows1252ToUtf16Bytes(bytes_);
        current_->SetUtf8Value(quoted_, type, bytes_.data(), bytes_.size());
        return nullptr;
    }

    SourceLines& lines_;
    Tree& tree_;
    Key* current_ = nullptr;       // the key that value lines go to; none after [-KEY]
    bool deleted_ = false;         // the last key line was [-KEY]
    bool eightBitStrings_ = false; // REGEDIT4: hex(1), hex(2), hex(7) data are 8-bit text
    // The last key line's path as it spelled it, and the key of each of its
    // names from the root on.
    std::string spelled_;
    std::vector<Key*> chain_;
    // Room for a value's name and data, reused from one to the next.
    std::string quoted_;
    std::vector<BYTE> bytes_;
};

// ---- Writing ----
//
// Straight into the file's UTF-8 text: the tree's names are UTF-8 already.

const char kHexDigits[] = "0123456789abcdef";

// `name` quoted as the file quotes it, `\` and `"` escaped; the number of
// characters that makes.
size_t AppendQuoted(std::string& out, Text name) {
    out += '"';
    size_t written = 2;
    for (size_t begin = 0; begin < name.size();) {
        size_t special = std::min(name.find_first_of("\\\"", begin), name.size());
        out.append(name.data() + begin, special - begin);
        for (size_t i = begin; i < special; ++i)
            written += (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
        if (special == name.size())
            break;
        out += '\\';
        out += name[special];
        written += 2;
        begin = special + 1;
    }
    out += '"';
    return written;
}

// A value's data as the tree or a caller holds it.
struct Data {
    DWORD type;
    const BYTE* bytes;
    size_t size;
};

char16_t Unit(const Data& data, size_t i) {
    return static_cast<char16_t>(data.bytes[2 * i] | data.bytes[2 * i + 1] << 8);
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whether a REG_SZ holds exactly one NUL-terminated line of valid UTF-16,
// which the file writes as text; any other shape is written as bytes.
bool IsOneLineOfText(const Data& data) {
    if (data.size < 2 || data.size % 2 != 0)
        return false;
    size_t count = data.size / 2;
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
void AppendQuotedText(std::string& out, const Data& data) {
    out += '"';
    for (size_t i = 0; i + 1 < data.size / 2; ++i) {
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
void AppendData(std::string& out, const Data& data, std::optional<size_t> column) {
    if (data.type == REG_DWORD && data.size == 4) {
        DWORD number = data.bytes[0] | data.bytes[1] << 8 | data.bytes[2] << 16 |
                       static_cast<DWORD>(data.bytes[3]) << 24;
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4)
            out += kHexDigits[number >> shift & 0xF];
        return;
    }
    if (data.type == REG_SZ && IsOneLineOfText(data)) {
        AppendQuotedText(out, data);
        return;
    }
    size_t start = out.size();
    if (data.type == REG_BINARY) {
        out += "hex:";
    } else {
        out += "hex(";
        int shift = 28;
        while (shift > 0 && (data.type >> shift & 0xF) == 0)
            shift -= 4;
        for (; shift >= 0; shift -= 4)
            out += kHexDigits[data.type >> shift & 0xF];
        out += "):";
    }
    if (column)
        *column += out.size() - start;
    for (size_t i = 0; i < data.size; ++i) {
        bool last = i + 1 == data.size;
        // Room for "xx," and the "\" that may follow it.
        if (column && *column + (last ? 2 : 4) > kMaxLine) {
            out += "\\\n  ";
            column = 2;
        }
        out += kHexDigits[data.bytes[i] >> 4];
        out += kHexDigits[data.bytes[i] & 0xF];
        if (!last)
            out += ',';
        if (column)
            *column += last ? 2 : 3;
    }
}

// Appends the value's line, and its continuation lines, to the file's text.
void AppendValue(std::string& out, Text name, const Data& data) {
    size_t column = 1;
    if (name.empty())
        out += '@';
    else
        column = AppendQuoted(out, name);
    out += '=';
    AppendData(out, data, column + 1);
}

// A source that gives `text`.
Source FromMemory(Text text) {
    return [text, at = size_t(0)](char* into, size_t room) mutable {
        size_t count = std::min(room, text.size() - at);
        if (count > 0)
            std::memcpy(into, text.data() + at, count);
        at += count;
        return count;
    };
}

Data DataOf(const Value& value) {
    return Data{value.type, value.data.data(), value.data.size()};
}

} // namespace

bool ReadRegFile(const Source& source, Tree& tree, std::string& error) {
    SourceLines lines(source, SourceLines::Start::Detect);
    if (!lines.IsUtf16())
        return Parser(lines, tree).Run(error);
    std::string decoded;
    if (!DecodeUtf16(lines.TakeAll(), decoded, error))
        return false;
    Source fromDecoded = FromMemory(decoded);
    SourceLines again(fromDecoded, SourceLines::Start::Utf8);
    return Parser(again, tree).Run(error);
}

bool ParseRegFile(std::string_view bytes, Tree& tree, std::string& error) {
    return ReadRegFile(FromMemory(bytes), tree, error);
}

std::string FormatRegValue(const Value& value) {
    std::string out;
    AppendValue(out, WideToUtf8(value.name), DataOf(value));
    return out;
}

std::string FormatRegValue(const StoredValue& value) {
    std::string out;
    AppendValue(out, value.Utf8Name(), Data{value.Type(), value.Data(), value.Size()});
    return out;
}

std::string FormatRegData(const Value& value) {
    std::string out;
    AppendData(out, DataOf(value), std::nullopt);
    return out;
}

bool ParseRegData(const std::string& data, DWORD& type, std::vector<BYTE>& bytes) {
    // One line's data: what a file's line could hold.
    if (!IsUtf8(data) || data.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
        return false;
    return ParseData(Trim(data), type, bytes);
}

size_t WriteRegFile(const Tree& tree, const std::function<void(std::string_view piece)>& sink) {
    const size_t kPiece = 64 * 1024;
    std::string out = std::string(kRegFileHeader) + "\n\n";
    out.reserve(kPiece + 4096);
    size_t written = 0;
    std::vector<const Key*> path; // the key and its parents, the key first
    for (const Key& key : tree.Keys()) {
        if (key.IsRoot() && key.Values().empty())
            continue;
        path.clear();
        for (const Key* at = &key; at; at = at->Parent())
            path.push_back(at);
        out += '[';
        for (size_t n = path.size(); n-- > 0;) {
            out.append(path[n]->Utf8Name());
            out += n > 0 ? '\\' : ']';
        }
        out += '\n';
        for (const StoredValue& value : key.Values()) {
            AppendValue(out, value.Utf8Name(), Data{value.Type(), value.Data(), value.Size()});
            out += '\n';
        }
        out += '\n';
        if (out.size() >= kPiece) {
            sink(out);
            written += out.size();
            out.clear();
        }
    }
    sink(out);
    return written + out.size();
}

std::string FormatRegFile(const Tree& tree) {
    std::string text;
    WriteRegFile(tree, [&text](std::string_view piece) { text.append(piece); });
    return text;
}

} // namespace handheld::registry
