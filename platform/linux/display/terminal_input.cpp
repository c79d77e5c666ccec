#include "display/terminal_input.h"

#include <algorithm>
#include <optional>

namespace handheld::display {

namespace {

constexpr char kEscape = '\033';
// A control sequence longer than this is no key or report: dropped whole,
// from its Escape to its final byte.
constexpr size_t kLongestSequence = 32;

bool IsParameterByte(char c) {
    return c >= 0x20 && c <= 0x3F;
}
bool IsFinalByte(char c) {
    return c >= 0x40 && c <= 0x7E;
}

using Event = std::optional<TerminalEvent>;

// What was read so far; `taken` 0: the sequence at the front is unfinished.
// `overlong`: all was taken, the start of a sequence already too long, whose
// remaining parameter bytes and final byte are to be dropped as they come.
struct Parsed {
    size_t taken;
    Event event;
    bool overlong = false;
};

TerminalEvent KeyEvent(TerminalKey key) {
    TerminalEvent event;
    event.key = key;
    return event;
}

Event ByteKey(char byte) {
    switch (byte) {
    case 3:
        return KeyEvent(TerminalKey::Interrupt);
    case 12:
        return KeyEvent(TerminalKey::Redraw);
    case '\t':
        return KeyEvent(TerminalKey::Tab);
    case '\r':
    case '\n':
        return KeyEvent(TerminalKey::Enter);
    case ' ':
        return KeyEvent(TerminalKey::Space);
    default:
        return std::nullopt; // characters the device has no key for
    }
}

// The final letter of a cursor or function key's sequence (after "ESC [" or
// "ESC O", modifiers ignored).
Event LetterKey(char letter) {
    switch (letter) {
    case 'A':
        return KeyEvent(TerminalKey::Up);
    case 'B':
        return KeyEvent(TerminalKey::Down);
    case 'C':
        return KeyEvent(TerminalKey::Right);
    case 'D':
        return KeyEvent(TerminalKey::Left);
    case 'H':
        return KeyEvent(TerminalKey::Home);
    case 'F':
        return KeyEvent(TerminalKey::End);
    case 'Z':
        return KeyEvent(TerminalKey::BackTab);
    case 'P':
        return KeyEvent(TerminalKey::F1);
    case 'Q':
        return KeyEvent(TerminalKey::F2);
    case 'M':
        return KeyEvent(TerminalKey::Enter); // the keypad's, in application mode
    default:
        return std::nullopt;
    }
}

// "ESC [ n ~".
Event NumberedKey(int number) {
    switch (number) {
    case 1:
    case 7:
        return KeyEvent(TerminalKey::Home);
    case 4:
    case 8:
        return KeyEvent(TerminalKey::End);
    case 5:
        return KeyEvent(TerminalKey::PageUp);
    case 6:
        return KeyEvent(TerminalKey::PageDown);
    case 11:
        return KeyEvent(TerminalKey::F1);
    case 12:
        return KeyEvent(TerminalKey::F2);
    default:
        return std::nullopt;
    }
}

// A mouse report's button code (as xterm numbers them: the button in the
// low two bits, 3 a release; 32 a move; 64 the wheel) on a cell counted
// from 0; only the left button counts.
Event MouseReport(int code, int column, int row, bool released) {
    int button = code & 3;
    bool moved = code & 32;
    if (code & 64 || column < 0 || row < 0)
        return std::nullopt;
    TerminalEvent event;
    event.column = column;
    event.row = row;
    if (released) { // SGR's release, which says which button
        if (button != 0)
            return std::nullopt;
        event.mouse = MouseAction::Release;
    } else if (button == 3) { // X10's release of whichever button, or a move with none down
        if (moved)
            return std::nullopt;
        event.mouse = MouseAction::Release;
    } else if (button == 0) {
        event.mouse = moved ? MouseAction::Drag : MouseAction::Press;
    } else {
        return std::nullopt;
    }
    return event;
}

// A parameter stops growing at kBeyondAnyNumber, which is no key's number
// and no cell of a terminal: a longer run of digits means what that does
// instead of wrapping round to a key it never named.
constexpr int kBeyondAnyNumber = 1 << 20;

std::vector<int> Numbers(std::string_view parameters) {
    std::vector<int> numbers(1, 0);
    for (char c : parameters)
        if (c == ';')
            numbers.push_back(0);
        else if (c >= '0' && c <= '9')
            numbers.back() = std::min(numbers.back() * 10 + (c - '0'), kBeyondAnyNumber);
    return numbers;
}

// "ESC [", at `in`'s front.
Parsed ControlSequence(std::string_view in) {
    if (in.size() < 3)
        return {0, std::nullopt};
    if (in[2] == 'M') { // X10 mouse report: three bytes, each offset by 32
        if (in.size() < 6)
            return {0, std::nullopt};
        auto at = [&](size_t i) { return static_cast<unsigned char>(in[i]) - 32; };
        return {6, MouseReport(at(3), at(4) - 1, at(5) - 1, false)};
    }
    if (in[2] == '[') { // the Linux console's function keys: "ESC [ [ A" is F1
        if (in.size() < 4)
            return {0, std::nullopt};
        if (in[3] == 'A')
            return {4, KeyEvent(TerminalKey::F1)};
        return {4, in[3] == 'B' ? Event(KeyEvent(TerminalKey::F2)) : std::nullopt};
    }
    size_t end = 2;
    while (end < in.size() && IsParameterByte(in[end]))
        ++end;
    // The length decides, not how much of it has come: so the same bytes
    // give the same keys however the reads split them.
    if (end == in.size())
        return in.size() > kLongestSequence ? Parsed{in.size(), std::nullopt, true}
                                            : Parsed{0, std::nullopt};
    char final = in[end];
    if (!IsFinalByte(final)) // broken off: what follows is read anew
        return {end, std::nullopt};
    if (end + 1 > kLongestSequence)
        return {end + 1, std::nullopt};
    std::string_view parameters = in.substr(2, end - 2);
    if (!parameters.empty() && parameters[0] == '<') { // SGR mouse report
        std::vector<int> numbers = Numbers(parameters.substr(1));
        if ((final != 'M' && final != 'm') || numbers.size() != 3)
            return {end + 1, std::nullopt};
        return {end + 1, MouseReport(numbers[0], numbers[1] - 1, numbers[2] - 1, final == 'm')};
    }
    if (final == '~')
        return {end + 1, NumberedKey(Numbers(parameters)[0])};
    return {end + 1, final == 'M' ? std::nullopt : LetterKey(final)};
}

Parsed ParseOne(std::string_view in) {
    if (in[0] != kEscape)
        return {1, ByteKey(in[0])};
    if (in.size() < 2)
        return {0, std::nullopt};
    if (in[1] == '[')
        return ControlSequence(in);
    if (in[1] == 'O') { // a cursor or function key in the terminal's application mode
        if (in.size() < 3)
            return {0, std::nullopt};
        return {3, LetterKey(in[2])};
    }
    // Alt with a character, or with a key whose own sequence follows: the
    // whole chord is taken, and is nothing. So is Alt with such a chord, to
    // any depth: a run of Escapes is skipped to its last, which begins what
    // the chord holds, rather than read one Escape deeper each.
    size_t last = in.find_first_not_of(kEscape, 1);
    if (last == std::string_view::npos)
        return {0, std::nullopt};
    size_t held = in[1] == kEscape ? last - 1 : 1; // where what the chord holds begins
    Parsed chorded = ParseOne(in.substr(held));
    return {chorded.taken ? chorded.taken + held : 0, std::nullopt, chorded.overlong};
}

} // namespace

std::vector<TerminalEvent> TerminalInput::Feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<TerminalEvent> events;
    std::string_view in = pending_;
    while (!in.empty()) {
        if (overlong_) { // the rest of a sequence too long to be anything
            char byte = in[0];
            overlong_ = IsParameterByte(byte); // a final byte ends it; any other breaks it off
            if (overlong_ || IsFinalByte(byte))
                in.remove_prefix(1);
            continue;
        }
        Parsed parsed = ParseOne(in);
        if (parsed.taken == 0)
            break;
        if (parsed.event)
            events.push_back(*parsed.event);
        overlong_ = parsed.overlong;
        in.remove_prefix(parsed.taken);
    }
    // Escapes past the second before an unfinished chord change nothing it
    // will be, so a stream of them is not kept whole.
    size_t escapes = std::min(in.find_first_not_of(kEscape), in.size());
    if (escapes > 2)
        in.remove_prefix(escapes - 2);
    pending_ = std::string(in);
    return events;
}

std::vector<TerminalEvent> TerminalInput::Expire() {
    std::vector<TerminalEvent> events;
    if (pending_ == std::string(1, kEscape))
        events.push_back(KeyEvent(TerminalKey::Escape));
    pending_.clear();
    overlong_ = false;
    return events;
}

} // namespace handheld::display
