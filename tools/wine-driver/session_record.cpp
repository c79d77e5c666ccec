/*
 * Turns what a step left behind into text and back. DescribeBox, AddSpiedLines and UnitOfThread
 * boil raw observations down to strings for a Record. FormatRecord writes that Record as a block
 * that opens with `done` or `refused` and closes with `end`, and ReadRecord takes such a block
 * from a stream. Writer and reader share the line words and the register table, so a change to
 * either has to be made on both sides.
 */
#include "session_record.h"

#include "formats/control_line.h"
#include "formats/spy_line.h"
#include "formats/window_line.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace handheld::comparison {

// The order here is the order of the fields in a `registers` line, for writing and reading alike,
// so reordering makes older records unreadable. Too few entries would still compile and leave
// register 00 in the remaining places.
const std::uint16_t kRecordedRegisters[kRecordedRegisterCount] = {0x01, 0x04, 0x07, 0x0A,
                                                                  0x0C, 0x10, 0x12};

namespace {

const char kMainThread[] = " (main thread)";
const char kOtherThread[] = " (another thread)";

// Padded with zeros to four lower-case digits, so 0x1a becomes `001a`; ParseRegisters counts on
// exactly that width.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Each field takes eight characters: a space, two digits of register, an equals sign and four
// digits of value, as in ` 04=001a`.
std::string RegistersLine(const Record& record) {
    std::string line = "registers";
    for (int i = 0; i < kRecordedRegisterCount; ++i) {
        char reg[8];
        std::snprintf(reg, sizeof reg, " %02x=", kRecordedRegisters[i]);
        line += reg + Hex4(record.registers[static_cast<std::size_t>(i)]);
    }
    return line;
}

// Takes `rest` from the space after the word `registers` and eats eight characters for each
// register in table order. A missing, misplaced or extra field fails the line. Values read before
// a failure stay in the record, which ReadRecord then throws away.
bool ParseRegisters(std::string_view rest, Record& record) {
    for (int i = 0; i < kRecordedRegisterCount; ++i) {
        char expected[8];
        std::snprintf(expected, sizeof expected, " %02x=", kRecordedRegisters[i]);
        if (rest.substr(0, 4) != expected || rest.size() < 8)
            return false;
        std::string digits(rest.substr(4, 4));
        // strtoul would stop quietly at a bad digit and also take a sign or capitals, so the
        // digits are checked first. Only the form Hex4 writes gets through.
        if (digits.find_first_not_of("0123456789abcdef") != std::string::npos)
            return false;
        record.registers[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
        rest.remove_prefix(8);
    }
    return rest.empty();
}

std::optional<int> Code(std::string_view text) {
    std::string digits(text);
    // Eleven characters hold the longest int, -2147483648.
    if (digits.empty() || digits.size() > 11)
        return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(digits.c_str(), &end, 10);
    // The number has to fill the whole text: `12x` leaves `end` at the x and is refused. A leading
    // plus is refused too, as std::to_string never writes one.
    if (*end != '\0' || digits[0] == '+')
        return std::nullopt;
    return static_cast<int>(value);
}

// The rest of `line` after `word` and a space, when it begins so.
std::optional<std::string_view> After(std::string_view line, std::string_view word) {
    // The length is tested first, so the look at the character behind the word stays inside the
    // line. `unit` alone gives nothing, `unit ` an empty rest. The result points into `line` and
    // must be used or copied before that changes.
    if (line.size() <= word.size() || line.substr(0, word.size()) != word ||
        line[word.size()] != ' ')
        return std::nullopt;
    return line.substr(word.size() + 1);
}

} // namespace

// Sums up a message box from its control lines as title, text, an ` icon` mark and buttons in
// window order, each as id, colon and quoted label. Hidden controls and lines that do not parse
// are passed over.
std::string DescribeBox(const std::string& title, const std::vector<std::string>& controls) {
    std::optional<std::string> text;
    bool icon = false;
    std::string buttons;
    for (const std::string& line : controls) {
        std::optional<gwes::ControlLine> control = gwes::ParseControlLine(line);
        if (!control || !control->shown)
            continue;
        if (control->className == "static") {
            // A static control without text is taken as the icon. The first one with text is the
            // message; later ones do not replace it.
            if (control->text.empty())
                icon = true;
            else if (!text)
                text = control->text;
        } else if (control->className == "button") {
            buttons += " " + std::to_string(control->id) + ":" + gwes::QuoteText(control->text);
        }
    }
    return gwes::QuoteText(title) + " " + gwes::QuoteText(text.value_or("")) +
           (icon ? " icon" : "") + buttons;
}

// Picks the window messages that go into a record, by exact name; others leave no trace there.
bool ComparedMessage(const std::string& name) {
    for (const char* compared : {"WM_INITDIALOG", "WM_COMMAND", "WM_HSCROLL", "WM_ACTIVATE",
                                 "WM_SHOWWINDOW", "WM_CLOSE", "WM_DESTROY"})
        if (name == compared)
            return true;
    return false;
}

void AddSpiedLines(const std::vector<std::string>& lines, Spied window, Record& record) {
    // Calls wait here for their return. The number alone is not the key, because lines of several
    // processes may be mixed. The map lasts for one run of the function, so a call and its return
    // must come in the same batch of lines.
    std::map<std::pair<long long, std::uint64_t>, std::string> calls; // by pid and #N
    auto words = [](const gwes::SpyLine& line) {
        std::string text = line.name;
        for (const std::string& parameter : line.parameters)
            text += " " + parameter;
        return text;
    };
    for (const std::string& text : lines) {
        std::optional<gwes::SpyLine> line = gwes::ParseSpyLine(text);
        if (!line) {
            record.notes.push_back("a spy line of no known shape: " + text);
            continue;
        }
        switch (line->kind) {
        case gwes::SpyLine::Kind::Sent:
        case gwes::SpyLine::Kind::Posted:
            // Messages count only for the dialog and only when the line names its window as
            // `window`. Calls, returns and losses are handled whichever window was spied on.
            if (window == Spied::Dialog && line->window == "window" && ComparedMessage(line->name))
                record.messages.push_back(words(*line));
            break;
        case gwes::SpyLine::Kind::Call:
            calls[{line->pid, line->number}] = words(*line);
            break;
        case gwes::SpyLine::Kind::Returned:
            // A call is recorded when it returns, so a nested call comes before the one that made
            // it. If pid 40 makes call 7, only a return from pid 40 answering 7 completes it. A
            // call without a return, or a return without its call, adds nothing.
            if (auto call = calls.find({line->pid, line->answers}); call != calls.end())
                record.calls.push_back(call->second + " -> " + line->result);
            break;
        case gwes::SpyLine::Kind::Lost:
            // For a line of this kind the number is how many lines were lost, not a call's number.
            record.notes.push_back("the spy lost " + std::to_string(line->number) + " lines");
            break;
        }
    }
}

std::string UnitOfThread(const std::string& decodedUnit, bool mainThread) {
    std::string unit = decodedUnit;
    // Process ids and sequence numbers differ from run to run, so they are cut out and only the
    // kind of thread is kept. `w pid=12 seq=9 0a` on the main thread becomes `w 0a (main thread)`.
    std::size_t caller = unit.find(" pid=");
    if (caller != std::string::npos) {
        std::size_t seq = unit.find(" seq=", caller);
        // The search starts one past the space that opens ` seq=`, so it finds the space after the
        // value. With no such space, or no ` seq=` at all, everything from ` pid=` on is cut.
        std::size_t end = seq == std::string::npos ? std::string::npos : unit.find(' ', seq + 1);
        unit.erase(caller, end == std::string::npos ? std::string::npos : end - caller);
    }
    return unit + (mainThread ? kMainThread : kOtherThread);
}

// Writes each kind of line in a fixed order, so equal records give equal text. Strings go in as
// they are, so none may hold a line break: the reader would take what follows it for a line of its
// own.
std::string FormatRecord(const Record& record) {
    std::string block = record.refused ? "refused\n" : "done\n";
    for (const std::string& unit : record.units)
        block += "unit " + unit + "\n";
    // The registers and panel lines are written even for a refused step, as ReadRecord rejects a
    // block without them. Optional values get a line only when they are set.
    block += RegistersLine(record) + "\n";
    block += std::string("panel ") +
             (record.panel == Panel::Shown    ? "shown"
              : record.panel == Panel::Hidden ? "hidden"
                                              : "none") +
             "\n";
    for (const std::string& message : record.messages)
        block += "message " + message + "\n";
    for (const std::string& call : record.calls)
        block += "call " + call + "\n";
    if (record.sent)
        block += "sent " + *record.sent + "\n";
    for (const std::string& control : record.controls)
        block += "control " + control + "\n";
    for (const std::string& layout : record.layout)
        block += "layout " + layout + "\n";
    for (const std::string& key : record.softKeys)
        block += "softkey " + key + "\n";
    if (record.box)
        block += "box " + *record.box + "\n";
    if (record.ended)
        block += "ended " + std::to_string(*record.ended) + "\n";
    if (record.secondStart)
        block += "second-start " + std::to_string(*record.secondStart) + "\n";
    // Written as a registry step, so that ParseStep can read the line back and its format is kept
    // in one place.
    if (record.registry) {
        Step registry;
        registry.kind = StepKind::Registry;
        registry.registry = *record.registry;
        block += FormatStep(registry) + "\n";
    }
    for (const std::string& note : record.notes)
        block += "note " + note + "\n";
    return block + "end\n";
}

// Reads up to and including `end` and no further, so the next record can follow in the same
// stream. After the first line the others may come in any order. A repeated list line adds an
// entry, while a repeated single value replaces the one before. On failure `why` holds the reason.
std::optional<Record> ReadRecord(std::istream& in, std::string& why) {
    Record record;
    std::string line;
    if (!std::getline(in, line)) {
        why = "the record ended before it began";
        return std::nullopt;
    }
    if (line != "refused" && line != "done") {
        why = "a record begins with refused or done, not: " + line;
        return std::nullopt;
    }
    record.refused = line == "refused";
    bool registersSeen = false, panelSeen = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "end") {
            if (!registersSeen || !panelSeen) {
                why = "the record has no registers or panel line";
                return std::nullopt;
            }
            return record;
        }
        std::string_view text = line;
        bool ok = true;
        if (auto unit = After(text, "unit")) {
            record.units.emplace_back(*unit);
        } else if (auto registers = text.substr(0, 9) == "registers"
                                        ? std::optional<std::string_view>(text.substr(9))
                                        : std::nullopt) {
            // The space before the first register is kept, since ParseRegisters expects every
            // field to begin with one; After would have removed it.
            ok = ParseRegisters(*registers, record);
            registersSeen = true;
        } else if (auto panel = After(text, "panel")) {
            // An unknown word would turn into Panel::None below, but `ok` is false then and the
            // record is rejected.
            ok = *panel == "shown" || *panel == "hidden" || *panel == "none";
            record.panel = *panel == "shown"    ? Panel::Shown
                           : *panel == "hidden" ? Panel::Hidden
                                                : Panel::None;
            panelSeen = true;
        } else if (auto message = After(text, "message")) {
            record.messages.emplace_back(*message);
        } else if (auto call = After(text, "call")) {
            record.calls.emplace_back(*call);
        } else if (auto sent = After(text, "sent")) {
            record.sent = std::string(*sent);
        } else if (auto control = After(text, "control")) {
            record.controls.emplace_back(*control);
        } else if (auto layout = After(text, "layout")) {
            record.layout.emplace_back(*layout);
        } else if (auto key = After(text, "softkey")) {
            record.softKeys.emplace_back(*key);
        } else if (auto box = After(text, "box")) {
            record.box = std::string(*box);
        } else if (auto ended = After(text, "ended")) {
            record.ended = Code(*ended);
            // Without this a code that cannot be read would look like a program that has not
            // ended.
            ok = record.ended.has_value();
        } else if (auto second = After(text, "second-start")) {
            record.secondStart = Code(*second);
            ok = record.secondStart.has_value();
        } else if (text.substr(0, 8) == "registry") {
            std::optional<Step> registry = ParseStep(text);
            // The test above looks at eight letters only, so the parsed kind confirms that this is
            // a registry step.
            ok = registry && registry->kind == StepKind::Registry;
            if (ok)
                record.registry = registry->registry;
        } else if (auto note = After(text, "note")) {
            record.notes.emplace_back(*note);
        } else {
            ok = false;
        }
        // An unknown line fails the whole record instead of being skipped, so a new kind of line
        // has to be added here as well as in FormatRecord.
        if (!ok) {
            why = "a record line of no known shape: " + line;
            return std::nullopt;
        }
    }
    // The stream ran out before `end`, so whatever was read is incomplete and is not returned.
    why = "the record was cut short (no end line)";
    return std::nullopt;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line break adds no empty line: `a\nb\n` gives two lines and empty text gives none.
    // Empty lines in the middle are kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace handheld::comparison
