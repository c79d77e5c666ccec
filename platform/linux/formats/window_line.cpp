/*
 * Writes a window as one line of space-separated fields and reads such lines back, singly, as a
 * list, or with a pid in front. Escaped and Unescaped carry the text both ways, and their `word`
 * flag must match between writer and parser. Parsing takes fields off the front with NextWord and
 * leaves the remainder to UnquoteText, because only the title may hold bare spaces. A malformed
 * line gives nullopt, which the list parser skips.
 */
#include "formats/window_line.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace handheld::gwes {

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    // Only for characters IsHexDigit accepts. Setting bit 0x20 folds upper case to lower: 'A'
    // (0x41) becomes 'a' (0x61), giving 10.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

void AppendByte(std::string& out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

// The text with QuoteText's escapes; in a word (the class) a space is
// escaped too, since nothing around it says where it ends.
std::string Escaped(std::string_view text, bool word) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass
        // the c < 0x20 test below.
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // U+0080..U+009F are C2 80..C2 9F in UTF-8: both bytes escaped.
        const bool c1 = c == 0xC2 && at + 1 < text.size() &&
                        (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (word && c == ' ')) {
            // In a word a space becomes \x20, so the class "My Class" is written My\x20Class.
            AppendByte(out, c);
        } else if (c1) {
            AppendByte(out, c);
            // The increment consumes the second byte, so the loop does not meet it again. C2 85
            // becomes \xc2\x85, while C2 A9 fails the mask (A9 & E0 is A0) and is copied
            // unchanged.
            AppendByte(out, static_cast<unsigned char>(text[++at]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Undoes Escaped over the whole of `text`; nothing when it holds what
// Escaped never writes: a bare quote, a control character, an unknown or
// cut-short escape, or (in a word) a space.
std::optional<std::string> Unescaped(std::string_view text, bool word) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // Tests only unescaped bytes: a quote or backslash that follows a backslash is consumed by
        // the switch below.
        if (c == '"' || c < 0x20 || c == 0x7F || (word && c == ' '))
            return std::nullopt;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // Steps onto the character after the backslash; a backslash ending the text has none.
        if (++at == text.size())
            return std::nullopt;
        switch (text[at]) {
        case '"':
        case '\\':
            out += text[at];
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x':
            if (at + 2 >= text.size() || !IsHexDigit(text[at + 1]) || !IsHexDigit(text[at + 2]))
                return std::nullopt;
            // One escape gives one byte: \xc2 is 12 * 16 + 2 = 194. A two-byte character takes two
            // escapes.
            out += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            // Stops on the second digit; the loop's own increment moves past it.
            at += 2;
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The next word of `rest` up to a space, which is taken off with it; nothing
// when no space follows.
std::optional<std::string_view> NextWord(std::string_view& rest) {
    std::size_t space = rest.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    // Two spaces in a row give an empty word, which the callers reject. The word is a view into
    // the caller's text, not a copy.
    std::string_view word = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return word;
}

bool IsHandle(std::string_view text) {
    // At least one digit must follow the prefix; either case is accepted.
    if (text.size() < 3 || text.substr(0, 2) != "0x")
        return false;
    for (char c : text.substr(2))
        if (!IsHexDigit(c))
            return false;
    return true;
}

} // namespace

std::string QuoteText(std::string_view text) {
    return '"' + Escaped(text, false) + '"';
}

std::optional<std::string> UnquoteText(std::string_view quoted) {
    // The size test comes first: front() needs a character, and a lone quote would otherwise count
    // as both ends.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return std::nullopt;
    // For "a\" the inner text is a\, whose dangling backslash Unescaped refuses.
    return Unescaped(quoted.substr(1, quoted.size() - 2), false);
}

std::string FormatWindowLine(const WindowLine& window) {
    // The handle is written as given, so it must already have the form IsHandle accepts if the
    // line is to parse back.
    return window.handle + (window.shown ? " shown " : " hidden ") +
           Escaped(window.className, true) + ' ' + QuoteText(window.title);
}

std::optional<WindowLine> ParseWindowLine(std::string_view line) {
    WindowLine window;
    // The order of these calls is the order of the fields, as each shortens `line`. One that finds
    // no space leaves `line` alone, so the later ones fail too and a single test afterwards is
    // enough.
    std::optional<std::string_view> handle = NextWord(line);
    std::optional<std::string_view> state = NextWord(line);
    std::optional<std::string_view> className = NextWord(line);
    if (!handle || !state || !className || !IsHandle(*handle) ||
        (*state != "shown" && *state != "hidden") || className->empty())
        return std::nullopt;
    std::optional<std::string> name = Unescaped(*className, true);
    // What is left must be the quoted title and nothing more; text after the closing quote fails
    // the line.
    std::optional<std::string> title = UnquoteText(line);
    if (!name || !title)
        return std::nullopt;
    window.handle = std::string(*handle);
    window.shown = *state == "shown";
    window.className = std::move(*name);
    window.title = std::move(*title);
    return window;
}

std::vector<WindowLine> ParseWindowList(std::string_view reply) {
    std::vector<WindowLine> windows;
    while (!reply.empty()) {
        // Without a newline find gives npos, and the minimum makes the last line run to the end.
        std::size_t end = std::min(reply.find('\n'), reply.size());
        if (std::optional<WindowLine> window = ParseWindowLine(reply.substr(0, end)))
            windows.push_back(std::move(*window));
        // Clamped because removing more than the size is undefined. "a\nb" first drops 2
        // characters, then 1 rather than 2.
        reply.remove_prefix(std::min(end + 1, reply.size()));
    }
    return windows;
}

std::string FormatListedWindow(std::int32_t pid, std::string_view line) {
    return std::to_string(pid) + ' ' + std::string(line);
}

std::optional<ListedWindow> ParseListedWindow(std::string_view line) {
    std::optional<std::string_view> pid = NextWord(line);
    // Nine digits reach 999999999, below the 32-bit limit of 2147483647, so stol and the cast
    // below cannot overflow. Allowing digits alone also shuts out signs.
    if (!pid || pid->empty() || pid->size() > 9 ||
        pid->find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::optional<WindowLine> window = ParseWindowLine(line);
    if (!window)
        return std::nullopt;
    return ListedWindow{static_cast<std::int32_t>(std::stol(std::string(*pid))),
                        std::move(*window)};
}

} // namespace handheld::gwes
