/*
 * Turns a Step into one line of text and such a line back into a Step, and does the same for
 * single registry values. FormatStep picks the wording by the step's kind and writes the fields
 * that kind uses. ParseStep takes registry lines first, splits other lines into words and picks a
 * branch by the first word and the word count; fields the line says nothing of keep their
 * defaults. A new kind of step therefore needs a case in one and a branch in the other. No state
 * is kept between calls.
 */
#include "session_step.h"

#include "formats/message_text.h"

#include <cstdio>
#include <cstdlib>

namespace handheld::comparison {

namespace {

// The value of REG_DWORD, spelled out because this code also builds where the Windows headers are
// not at hand.
constexpr std::uint32_t kRegDword = 4;

// ParseStep takes these spellings only. FormatStep writes step.key without looking here, so a Step
// built with another name gives a line that ParseStep refuses.
const char* const kKeys[] = {"tab", "shift+tab", "space",  "enter",    "escape", "left", "right",
                             "up",  "down",      "pageup", "pagedown", "home",   "end"};

// Pads with zeros up to `digits`, and 0 pads nothing: Hex(0x4b, 8) gives 0000004b, Hex(0x4b) gives
// 4b. The buffer holds the 16 digits of the largest value and the null; `digits` must stay below
// 24.
std::string Hex(std::uint64_t value, int digits = 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// Cuts at each single space, so two spaces in a row leave an empty word that counts in ParseStep;
// one space at the line's end adds none. The words are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        std::size_t space = line.find(' ');
        words.push_back(line.substr(0, space));
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    return words;
}

// A number in decimal, or in hex after 0x; nothing for anything else.
std::optional<long long> Number(std::string_view text) {
    // A bare "0x" does not count as hex: it is read as decimal, stops at the x and is refused
    // below.
    bool hex = text.size() > 2 && text.substr(0, 2) == "0x";
    std::string digits(hex ? text.substr(2) : text);
    // strtoll by itself would take a plus sign, or a minus after the 0x. Both are refused here,
    // while a decimal such as -5 passes, so callers that want no negative number test for it
    // themselves.
    if (digits.empty() || digits.size() > 19 || digits[0] == '+' || (hex && digits[0] == '-'))
        return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
    // strtoll stops at the first character it cannot use: 12ab leaves `end` at the a, and the
    // whole text is refused rather than read as 12.
    if (*end != '\0')
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> Word32(std::string_view text) {
    std::optional<long long> value = Number(text);
    // Tested before the cast, which would turn 0x100000000 into 0.
    if (!value || *value < 0 || *value > 0xFFFFFFFFLL)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Upper-case letters count as no digit, so Bytes refuses 4B and takes 4b, as Hex writes it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two digits a byte with one comma between: 05,00 gives the bytes 5 and 0. Empty text gives an
// empty list, not a failure, so that a value without data can be read.
std::optional<std::vector<std::uint8_t>> Bytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    while (!text.empty()) {
        if (text.size() < 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(HexDigit(text[0]) * 16 + HexDigit(text[1])));
        text.remove_prefix(2);
        if (!text.empty()) {
            // A comma must be followed by another byte: "05," is refused.
            if (text[0] != ',' || text.size() == 1)
                return std::nullopt;
            text.remove_prefix(1);
        }
    }
    return bytes;
}

// `rest` is what follows "registry ". If it is empty, the key is present and holds no values; one
// bad value refuses the whole line.
std::optional<Step> ParseRegistry(std::string_view rest) {
    Step step;
    step.kind = StepKind::Registry;
    if (rest == "-")
        return step;
    step.registry.present = true;
    while (!rest.empty()) {
        std::size_t end = rest.find(' ');
        // The search starts at 1 to step over the opening quote. In "A B"=dword:00000001 the first
        // space, at 2, lies inside the name; the closing quote at 4 moves the search past it.
        std::size_t close = rest.find('"', 1);
        // A name may hold spaces: the value ends at the first space after it.
        if (close != std::string_view::npos)
            end = rest.find(' ', close);
        std::optional<RegistryValue> value = ParseRegistryValue(rest.substr(0, end));
        if (!value)
            return std::nullopt;
        step.registry.values.push_back(std::move(*value));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return step;
}

bool IsSlider(long long control) {
    return control == 1001 || (control >= 1003 && control <= 1007);
}

} // namespace

std::string FormatRegistryValue(const RegistryValue& value) {
    std::string text = "\"" + value.name + "\"=";
    if (value.type == kRegDword && value.bytes.size() == 4) {
        std::uint32_t word = 0;
        // The bytes are little-endian, so the loop begins with the last one: 4b,00,00,00 becomes
        // 0000004b.
        for (int i = 3; i >= 0; --i)
            word = word << 8 | value.bytes[static_cast<std::size_t>(i)];
        return text + "dword:" + Hex(word, 8);
    }
    // A REG_DWORD that is not four bytes long also comes here, as hex(4), which keeps its exact
    // length.
    text += "hex(" + Hex(value.type) + "):";
    for (std::size_t i = 0; i < value.bytes.size(); ++i)
        text += (i ? "," : "") + Hex(value.bytes[i], 2);
    return text;
}

std::optional<RegistryValue> ParseRegistryValue(std::string_view text) {
    // Starting at 1 skips the opening quote and still finds an empty name, written as ""=.
    std::size_t close = text.find("\"=", 1);
    if (text.size() < 3 || text[0] != '"' || close == std::string_view::npos)
        return std::nullopt;
    RegistryValue value;
    value.name = std::string(text.substr(1, close - 1));
    // A quote inside the name is refused, since ParseRegistry takes the first quote after the
    // opening one as the name's end.
    if (value.name.find('"') != std::string::npos)
        return std::nullopt;
    std::string_view data = text.substr(close + 2);
    if (data.substr(0, 6) == "dword:") {
        std::string_view digits = data.substr(6);
        if (digits.size() != 8)
            return std::nullopt;
        std::optional<long long> word = Number("0x" + std::string(digits));
        // Number also reads A to F, so lower case has to be tested apart.
        if (!word || digits.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            return std::nullopt;
        value.type = kRegDword;
        // Low byte first, the reverse of FormatRegistryValue's loop.
        for (int i = 0; i < 4; ++i)
            value.bytes.push_back(static_cast<std::uint8_t>(*word >> (8 * i)));
        return value;
    }
    std::size_t typeEnd = data.find("):");
    if (data.substr(0, 4) != "hex(" || typeEnd == std::string_view::npos)
        return std::nullopt;
    std::string_view type = data.substr(4, typeEnd - 4);
    std::optional<std::uint32_t> number = Word32("0x" + std::string(type));
    std::optional<std::vector<std::uint8_t>> bytes = Bytes(data.substr(typeEnd + 2));
    // The type must be spelled as Hex writes it: hex(04) and hex(A) are refused, hex(0) is taken.
    if (!number || type.find_first_not_of("0123456789abcdef") != std::string_view::npos ||
        (type.size() > 1 && type[0] == '0') || !bytes)
        return std::nullopt;
    value.type = *number;
    value.bytes = std::move(*bytes);
    // A four-byte REG_DWORD has one writing only.
    if (value.type == kRegDword && value.bytes.size() == 4)
        return std::nullopt;
    return value;
}

std::string FormatStep(const Step& step) {
    switch (step.kind) {
    case StepKind::Start:
        return "start";
    case StepKind::SecondStart:
        return "second-start";
    case StepKind::Click:
        return "click " + std::to_string(step.control) +
               (step.where.empty() ? "" : " " + step.where);
    case StepKind::Slide:
        return "slide " + std::to_string(step.control) + " " + std::to_string(step.value) +
               (step.hold ? " --hold" : "");
    case StepKind::SlidePast:
        return "slide " + std::to_string(step.control) + (step.right ? " past-max" : " past-min") +
               (step.hold ? " --hold" : "");
    case StepKind::Release:
        return "release";
    case StepKind::Send:
        return "send " + (step.toWindow ? std::string("window") : std::to_string(step.control)) +
               " " + step.message + " " + std::to_string(step.wParam) + " " +
               std::to_string(step.lParam);
    case StepKind::Decoy:
        return "decoy";
    case StepKind::Focus:
        return "focus " + std::to_string(step.control);
    case StepKind::Key:
        return "key " + step.key;
    case StepKind::SoftKey:
        return std::string("softkey ") + (step.right ? "right" : "left");
    case StepKind::Close:
        return "close";
    case StepKind::Suspend:
        return "power suspend";
    case StepKind::Resume:
        return "power resume";
    case StepKind::Notify:
        // The 0x is needed here: ParseStep refuses these two numbers in decimal.
        return "power notify 0x" + Hex(step.broadcastKind) + " 0x" + Hex(step.flags);
    case StepKind::BusOff:
        return "bus off";
    case StepKind::BusOn:
        return "bus on";
    case StepKind::ChipFault:
        return std::string("codec fail ") + (step.fault == 0   ? "off"
                                             : step.fault == 1 ? "reads"
                                                               : "all");
    case StepKind::CodecReset:
        return "codec reset";
    case StepKind::CodecSet:
        return "codec set 0x" + Hex(step.ext, 2) + " 0x" +
               Hex(static_cast<std::uint64_t>(step.value), 4);
    case StepKind::Registry: {
        // A key that is present but empty comes out as the bare word "registry", with no space
        // after it, which ParseStep reads in a branch of its own.
        if (!step.registry.present)
            return "registry -";
        std::string line = "registry";
        for (const RegistryValue& value : step.registry.values)
            line += " " + FormatRegistryValue(value);
        return line;
    }
    }
    // Reached only by a kind outside the enum, as each enumerator has a case that returns.
    return "?";
}

std::optional<Step> ParseStep(std::string_view line) {
    // Must come before the split into words, which would cut a value's name at its spaces.
    if (line.substr(0, 9) == "registry ")
        return ParseRegistry(line.substr(9));
    if (line == "registry") {
        Step step;
        step.kind = StepKind::Registry;
        step.registry.present = true;
        return step;
    }
    std::vector<std::string_view> words = Words(line);
    Step step;
    // The count must match exactly, so a surplus word sends the line to the last branch, which
    // refuses it.
    auto only = [&words](std::size_t count) { return words.size() == count; };
    if (words.empty())
        return std::nullopt;
    const std::string_view verb = words[0];
    if (verb == "start" && only(1)) {
        step.kind = StepKind::Start;
    } else if (verb == "second-start" && only(1)) {
        step.kind = StepKind::SecondStart;
    } else if (verb == "close" && only(1)) {
        step.kind = StepKind::Close;
    } else if (verb == "release" && only(1)) {
        step.kind = StepKind::Release;
    } else if (verb == "decoy" && only(1)) {
        step.kind = StepKind::Decoy;
    } else if ((verb == "click" || verb == "focus") && (only(2) || (verb == "click" && only(3)))) {
        std::optional<long long> control = Number(words[1]);
        // The range of a signed 16-bit number: -1 passes, 65535 does not.
        if (!control || *control < -32768 || *control > 32767)
            return std::nullopt;
        step.kind = verb == "click" ? StepKind::Click : StepKind::Focus;
        step.control = static_cast<int>(*control);
        if (only(3)) {
            step.where = std::string(words[2]);
            if (step.where != "thumb" && step.where != "left-of-thumb" &&
                step.where != "right-of-thumb")
                return std::nullopt;
        }
    } else if (verb == "send" && only(5)) {
        std::optional<long long> control = Number(words[1]);
        std::optional<long long> wParam = Number(words[3]), lParam = Number(words[4]);
        // "window" is no number, so `control` is empty then; toWindow has to be tested before
        // `control` is read, here and in the assignment below.
        step.toWindow = words[1] == "window";
        if ((!step.toWindow && (!control || *control < -32768 || *control > 32767)) ||
            !gwes::MessageByName(words[2]) || !wParam || *wParam < 0 || !lParam || *lParam < 0)
            return std::nullopt;
        step.kind = StepKind::Send;
        step.control = step.toWindow ? 0 : static_cast<int>(*control);
        step.message = std::string(words[2]);
        step.wParam = static_cast<std::uint64_t>(*wParam);
        step.lParam = static_cast<std::uint64_t>(*lParam);
    } else if (verb == "slide" && (only(3) || (only(4) && words[3] == "--hold"))) {
        std::optional<long long> control = Number(words[1]);
        if (!control || !IsSlider(*control))
            return std::nullopt;
        step.control = static_cast<int>(*control);
        // The branch lets a fourth word in only if it is --hold, so the count alone tells.
        step.hold = only(4);
        if (words[2] == "past-min" || words[2] == "past-max") {
            step.kind = StepKind::SlidePast;
            step.right = words[2] == "past-max";
        } else {
            std::optional<long long> position = Number(words[2]);
            if (!position || *position < -2147483648LL || *position > 2147483647LL)
                return std::nullopt;
            step.kind = StepKind::Slide;
            step.value = *position;
        }
    } else if (verb == "key" && only(2)) {
        bool known = false;
        for (const char* key : kKeys)
            known = known || words[1] == key;
        if (!known)
            return std::nullopt;
        step.kind = StepKind::Key;
        step.key = std::string(words[1]);
    } else if (verb == "softkey" && only(2) && (words[1] == "left" || words[1] == "right")) {
        step.kind = StepKind::SoftKey;
        step.right = words[1] == "right";
    } else if (verb == "power" && only(2) && (words[1] == "suspend" || words[1] == "resume")) {
        step.kind = words[1] == "suspend" ? StepKind::Suspend : StepKind::Resume;
    } else if (verb == "power" && only(4) && words[1] == "notify") {
        std::optional<std::uint32_t> kind = Word32(words[2]), flags = Word32(words[3]);
        // Word32 would take decimal as well; the prefix is what refuses "power notify 1 0".
        if (!kind || !flags || words[2].substr(0, 2) != "0x" || words[3].substr(0, 2) != "0x")
            return std::nullopt;
        step.kind = StepKind::Notify;
        step.broadcastKind = *kind;
        step.flags = *flags;
    } else if (verb == "bus" && only(2) && (words[1] == "off" || words[1] == "on")) {
        step.kind = words[1] == "off" ? StepKind::BusOff : StepKind::BusOn;
    } else if (verb == "codec" && only(3) && words[1] == "fail") {
        step.kind = StepKind::ChipFault;
        if (words[2] == "off")
            step.fault = 0;
        else if (words[2] == "reads")
            step.fault = 1;
        else if (words[2] == "all")
            step.fault = 2;
        else
            return std::nullopt;
    } else if (verb == "codec" && only(2) && words[1] == "reset") {
        step.kind = StepKind::CodecReset;
    } else if (verb == "codec" && only(4) && words[1] == "set") {
        std::optional<long long> ext = Number(words[2]), value = Number(words[3]);
        // Either number may be decimal or hex: "codec set 16 5" sets ext 0x10 to 5, and FormatStep
        // writes it back as "codec set 0x10 0x0005".
        if (!ext || *ext < 0 || *ext > 0xFF || !value || *value < 0 || *value > 0xFFFF)
            return std::nullopt;
        step.kind = StepKind::CodecSet;
        step.ext = static_cast<std::uint16_t>(*ext);
        step.value = *value;
    } else {
        return std::nullopt;
    }
    return step;
}

} // namespace handheld::comparison
