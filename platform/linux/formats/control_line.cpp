/*
 * Writes a ControlLine as words parted by single spaces, with the quoted text last, and reads such
 * a line back. SplitWords takes the first quote in the line as the start of the text and cuts what
 * precedes it into words. ParseControlLine reads the first four words by index, then walks the
 * optional ones in the order FormatControlLine writes them. A change to the order or spelling of
 * the words must therefore be made in both functions.
 */
#include "formats/control_line.h"

#include "formats/window_line.h"

#include <cstdlib>
#include <vector>

namespace handheld::gwes {

namespace {

// Words up to the quoted text; the text's writing is the rest.
bool SplitWords(std::string_view line, std::vector<std::string_view>& words,
                std::string_view& quoted) {
    // A quote at position 0 is refused before line[quote - 1] is read, and so is one that no space
    // precedes.
    std::size_t quote = line.find('"');
    if (quote == std::string_view::npos || quote == 0 || line[quote - 1] != ' ')
        return false;
    quoted = line.substr(quote);
    std::string_view rest = line.substr(0, quote - 1);
    while (!rest.empty()) {
        std::size_t space = rest.find(' ');
        words.push_back(rest.substr(0, space));
        // A leading space, or two spaces between words, gives an empty word here.
        if (words.back().empty())
            return false;
        // The last word has no space after it; npos + 1 would wrap to 0, remove nothing and repeat
        // that word forever.
        rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
    }
    return true;
}

std::optional<long long> Number(std::string_view text) {
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    // strtoll needs a terminated string, which a view into the line is not.
    std::string digits(text);
    char* end = nullptr;
    long long value = std::strtoll(digits.c_str(), &end, 10);
    // Stopping short of the terminator refuses "12x" and a lone "-". strtoll would take a leading
    // plus, so that is refused by hand.
    if (*end != '\0' || (!digits.empty() && digits[0] == '+'))
        return std::nullopt;
    return value;
}

} // namespace

std::string FormatControlLine(const ControlLine& control) {
    std::string line = std::to_string(control.id) + ' ';
    // A class is one word, as a window line writes its class, without a
    // quote that would be taken for the text's.
    std::string quotedClass = QuoteText(control.className);
    // The bounds skip the first and last characters, the quotes that QuoteText put round the
    // class.
    for (std::size_t at = 1; at + 1 < quotedClass.size(); ++at) {
        if (quotedClass[at] == ' ') {
            line += "\\x20";
        } else if (quotedClass[at] == '\\' && quotedClass[at + 1] == '"') {
            line += "\\x22";
            ++at;
        } else {
            line += quotedClass[at];
        }
    }
    line += control.enabled ? " enabled" : " disabled";
    line += control.shown ? " shown" : " hidden";
    // Without a value no word is written, so a control that is no check box stays distinct from an
    // unchecked one.
    if (control.checked)
        line += *control.checked ? " checked" : " unchecked";
    if (control.trackbar)
        line += " pos=" + std::to_string(control.trackbar->position) +
                " range=" + std::to_string(control.trackbar->minimum) + ".." +
                std::to_string(control.trackbar->maximum);
    if (control.focused)
        line += " focused";
    return line + ' ' + QuoteText(control.text);
}

std::optional<ControlLine> ParseControlLine(std::string_view line) {
    std::vector<std::string_view> words;
    std::string_view quoted;
    if (!SplitWords(line, words, quoted) || words.size() < 4)
        return std::nullopt;
    ControlLine control;
    std::optional<long long> id = Number(words[0]);
    // The class was written without its quotes, so they are put back before UnquoteText reads it.
    std::optional<std::string> className = UnquoteText('"' + std::string(words[1]) + '"');
    std::optional<std::string> text = UnquoteText(quoted);
    if (!id || *id < -32768 || *id > 32767 || !className || !text)
        return std::nullopt;
    control.id = static_cast<int>(*id);
    control.className = *className;
    control.text = *text;
    if (words[2] != "enabled" && words[2] != "disabled")
        return std::nullopt;
    control.enabled = words[2] == "enabled";
    if (words[3] != "shown" && words[3] != "hidden")
        return std::nullopt;
    control.shown = words[3] == "shown";
    // From here `at` counts the words taken. With "5 button enabled shown checked focused" it goes
    // from 4 to 5 to 6, the number of words; with "focused" before "checked" it stops at 5, and
    // the line is refused.
    std::size_t at = 4;
    if (at < words.size() && (words[at] == "checked" || words[at] == "unchecked"))
        control.checked = words[at++] == "checked";
    if (at + 1 < words.size() && words[at].substr(0, 4) == "pos=" &&
        words[at + 1].substr(0, 6) == "range=") {
        // For "range=-12..12" the dots are at 3, giving -12 and 12. A "pos=" word without its
        // "range=" never gets here and is refused as a word left over.
        std::string_view range = words[at + 1].substr(6);
        std::size_t dots = range.find("..");
        std::optional<long long> position = Number(words[at].substr(4));
        std::optional<long long> minimum =
            dots == std::string_view::npos ? std::nullopt : Number(range.substr(0, dots));
        std::optional<long long> maximum =
            dots == std::string_view::npos ? std::nullopt : Number(range.substr(dots + 2));
        if (!position || !minimum || !maximum)
            return std::nullopt;
        control.trackbar = ControlLine::Trackbar{*position, *minimum, *maximum};
        at += 2;
    }
    if (at < words.size() && words[at] == "focused") {
        control.focused = true;
        ++at;
    }
    if (at != words.size())
        return std::nullopt;
    return control;
}

} // namespace handheld::gwes
