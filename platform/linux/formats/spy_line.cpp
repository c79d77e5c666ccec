/*
 * Turns a spy line into text and back. Parsing first splits the text into words, a quoted text
 * held together, then checks the words in their fixed order and gives nothing as soon as one does
 * not fit; the kind decides which fields follow. Writing puts the same fields in the same order,
 * so the two directions have to change together. Neither side decodes a quoted text: it is carried
 * with its quotes and escapes.
 */
#include "formats/spy_line.h"

#include <cstdlib>

namespace handheld::gwes {

namespace {

// The line's words: split at spaces, but a quoted text (after `name=`) is
// one word whatever it holds, its '"' and '\' written after a '\'. Nothing
// for a quote that does not end, or an empty word (two spaces together).
std::optional<std::vector<std::string_view>> Words(std::string_view line) {
    // These are views into `line`, good only while its characters live; ParseSpyLine copies what
    // it keeps into strings.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    bool quoted = false;
    // The pass at line.size() is what closes the last word. An empty line is refused there, since
    // `start` is still 0.
    for (std::size_t at = 0; at <= line.size(); ++at) {
        if (at == line.size() || (!quoted && line[at] == ' ')) {
            if (quoted || at == start)
                return std::nullopt;
            words.push_back(line.substr(start, at - start));
            start = at + 1;
        } else if (line[at] == '"') {
            quoted = !quoted;
        } else if (quoted && line[at] == '\\') {
            ++at; // the escaped character, whatever it is
        }
    }
    return words;
}

// A whole word of decimal digits, with a '-' before them when `negative` is
// allowed; nothing for anything else.
std::optional<long long> Number(std::string_view text, bool negative = false) {
    std::string_view digits = negative && !text.empty() && text[0] == '-' ? text.substr(1) : text;
    // Eighteen digits always fit a long long. A leading zero is refused because "#01" would be
    // written back as "#1".
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

// The number after a fixed prefix: "tid=12" with "tid=" gives 12. A word shorter than the prefix
// simply compares unequal, and a sign is refused, as Number is asked for digits alone.
std::optional<long long> After(std::string_view word, std::string_view prefix) {
    if (word.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return Number(word.substr(prefix.size()));
}

const char* Letter(SpyLine::Kind kind) {
    switch (kind) {
    case SpyLine::Kind::Sent:
        return "S";
    case SpyLine::Kind::Posted:
        return "P";
    case SpyLine::Kind::Call:
        return "C";
    case SpyLine::Kind::Returned:
        return "R";
    case SpyLine::Kind::Lost:
        break;
    }
    return "lost";
}

// Lost has no letter here: ParseSpyLine knows it by the word "lost" before it looks for a kind.
std::optional<SpyLine::Kind> KindOf(std::string_view letter) {
    if (letter == "S")
        return SpyLine::Kind::Sent;
    if (letter == "P")
        return SpyLine::Kind::Posted;
    if (letter == "C")
        return SpyLine::Kind::Call;
    if (letter == "R")
        return SpyLine::Kind::Returned;
    return std::nullopt;
}

} // namespace

// The window, name, parameters and result are written as given, so the caller must supply each as
// one word, with any text in it already quoted.
std::string FormatSpyLine(const SpyLine& line) {
    std::string text = "pid=" + std::to_string(line.pid) + " ";
    if (line.kind == SpyLine::Kind::Lost)
        return text + "lost " + std::to_string(line.number);
    text += "#" + std::to_string(line.number) + " tid=" + std::to_string(line.thread) + " " +
            Letter(line.kind) + " ";
    if (line.kind == SpyLine::Kind::Returned)
        text += "#" + std::to_string(line.answers) + " ";
    text += line.window + " " + line.name;
    for (const std::string& parameter : line.parameters)
        text += " " + parameter;
    if (line.kind == SpyLine::Kind::Returned)
        text += " -> " + line.result;
    return text;
}

std::optional<SpyLine> ParseSpyLine(std::string_view text) {
    std::optional<std::vector<std::string_view>> found = Words(text);
    if (!found || found->size() < 3)
        return std::nullopt;
    const std::vector<std::string_view>& words = *found;
    SpyLine line;
    std::optional<long long> pid = After(words[0], "pid=");
    if (!pid)
        return std::nullopt;
    line.pid = *pid;
    // A lost line has neither thread nor letter, so it must be told apart before the words are
    // read as a numbered line.
    if (words[1] == "lost") {
        std::optional<long long> lost = Number(words[2]);
        if (!lost || words.size() != 3)
            return std::nullopt;
        line.kind = SpyLine::Kind::Lost;
        line.number = static_cast<std::uint64_t>(*lost);
        return line;
    }
    std::optional<long long> number = After(words[1], "#");
    std::optional<long long> thread = After(words[2], "tid=");
    std::optional<SpyLine::Kind> kind =
        words.size() > 3 ? KindOf(words[3]) : std::optional<SpyLine::Kind>();
    if (!number || !thread || !kind)
        return std::nullopt;
    line.number = static_cast<std::uint64_t>(*number);
    line.thread = *thread;
    line.kind = *kind;
    // The first word after the letter: the window, or for an answer the #N of the line it answers.
    std::size_t at = 4;
    if (line.kind == SpyLine::Kind::Returned) {
        std::optional<long long> answers = at < words.size() ? After(words[at], "#") : std::nullopt;
        if (!answers)
            return std::nullopt;
        line.answers = static_cast<std::uint64_t>(*answers);
        // Now `at` is on the window, and four words must remain: window, name, "->" and result.
        // "pid=1 #2 tid=1 R #1 window -> 0" has 8 words and `at` is 5, so 8 < 9 refuses it for
        // want of a name.
        ++at;
        // "... NAME -> RESULT": the result is the last word, after "->".
        if (words.size() < at + 4 || words[words.size() - 2] != "->")
            return std::nullopt;
        line.result = std::string(words.back());
    }
    // Parameters end before the "->" of an answer, or at the end of the line for the other kinds.
    std::size_t end = line.kind == SpyLine::Kind::Returned ? words.size() - 2 : words.size();
    if (end < at + 2)
        return std::nullopt;
    line.window = std::string(words[at]);
    line.name = std::string(words[at + 1]);
    for (std::size_t i = at + 2; i < end; ++i)
        line.parameters.emplace_back(words[i]);
    return line;
}

} // namespace handheld::gwes
