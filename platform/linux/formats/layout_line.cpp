/*
 * Converts pixel edges to dialog units and back, and writes and reads the line holding a control's
 * id, style and place. LayoutOf converts the near edges first, because Between needs them to work
 * out the sizes. A measure that no unit gives keeps its pixels and a flag, which the line shows as
 * "px". The line has six words in a fixed order, which ParseLayoutLine reads by index.
 */
#include "formats/layout_line.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace handheld::gwes {

namespace {

using Measure = LayoutLine::Measure;

Measure InUnits(std::int64_t pixels, int base, int per) {
    std::optional<std::int64_t> units = PixelsToDialogUnits(pixels, base, per);
    return units ? Measure{*units, false} : Measure{pixels, true};
}

// The size between two edges: the difference of the edges' units when both
// have them (the template's size turned into pixels as the far edge), else
// the size's own units (the size turned into pixels as a size, as the
// desktop's dialog manager does), else pixels.
Measure Between(const Measure& from, std::int64_t fromPixels, std::int64_t toPixels, int base,
                int per) {
    // With base 6 and per 4, edges at 2 and 3 pixels are units 1 and 2, so the size is 1 unit,
    // although no unit gives a size of 1 pixel by itself.
    Measure to = InUnits(toPixels, base, per);
    if (!from.pixels && !to.pixels)
        return {to.value - from.value, false};
    // With the same base, edges at 1 and 4 pixels have no units, but their distance of 3 pixels is
    // 2 units.
    return InUnits(toPixels - fromPixels, base, per);
}

std::string Written(const char* name, const Measure& measure) {
    return std::string(" ") + name + "=" + std::to_string(measure.value) +
           (measure.pixels ? "px" : "");
}

std::optional<std::int64_t> Number(std::string_view text) {
    if (text.empty() || text.size() > 19 || text[0] == '+')
        return std::nullopt;
    std::string digits(text);
    char* end = nullptr;
    long long value = std::strtoll(digits.c_str(), &end, 10);
    if (*end != '\0' || (digits[0] == '-' && digits.size() == 1))
        return std::nullopt;
    return value;
}

std::optional<Measure> Read(std::string_view word, std::string_view name) {
    // The equals sign is compared too, and each word is read under one expected name, so words in
    // another order are refused.
    if (word.substr(0, name.size() + 1) != std::string(name) + "=")
        return std::nullopt;
    word.remove_prefix(name.size() + 1);
    // "x=10px" gives 10 with the flag set. A bare "px" keeps its letters, and Number refuses it.
    bool pixels = word.size() > 2 && word.substr(word.size() - 2) == "px";
    if (pixels)
        word.remove_suffix(2);
    std::optional<std::int64_t> value = Number(word);
    if (!value)
        return std::nullopt;
    return Measure{*value, pixels};
}

} // namespace

std::int64_t DialogUnitsToPixels(std::int64_t units, int base, int per) {
    // Adding half of `per` before the division rounds to the nearest for positive edges: 7 units
    // with base 6 and per 4 are 10.5 pixels, and 44 / 4 gives 11.
    return (units * base + per / 2) / per;
}

std::optional<std::int64_t> PixelsToDialogUnits(std::int64_t pixels, int base, int per) {
    // A base of zero would divide by zero below.
    if (base <= 0)
        return std::nullopt;
    // The division only comes near the answer, so its neighbours are put through the forward rule
    // until one gives the same pixels. With base 6 and per 4, 11 pixels guess 7, which gives 11
    // back; 4 pixels guess 2, but units 0 to 4 give 0, 2, 3, 5 and 6, so there is no answer. Where
    // several tried units match, the lowest is taken.
    const std::int64_t guess = pixels * per / base;
    for (std::int64_t units = guess - 2; units <= guess + 2; ++units)
        if (DialogUnitsToPixels(units, base, per) == pixels)
            return units;
    return std::nullopt;
}

LayoutLine LayoutOf(int id, std::uint32_t style, std::int64_t left, std::int64_t top,
                    std::int64_t right, std::int64_t bottom, int baseX, int baseY) {
    LayoutLine line;
    line.id = id;
    line.style = style;
    line.x = InUnits(left, baseX, 4);
    line.y = InUnits(top, baseY, 8);
    line.cx = Between(line.x, left, right, baseX, 4);
    line.cy = Between(line.y, top, bottom, baseY, 8);
    return line;
}

std::string FormatLayoutLine(const LayoutLine& line) {
    char style[16];
    // The padding to eight digits matters: the parser accepts only a style word of 16 characters,
    // "style=0x" and the digits.
    std::snprintf(style, sizeof style, "0x%08x", static_cast<unsigned>(line.style));
    return std::to_string(line.id) + " style=" + style + Written("x", line.x) +
           Written("y", line.y) + Written("cx", line.cx) + Written("cy", line.cy);
}

std::optional<LayoutLine> ParseLayoutLine(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        std::size_t space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (words.back().empty())
            return std::nullopt;
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    if (words.size() != 6 || words[1].substr(0, 8) != "style=0x" || words[1].size() != 16)
        return std::nullopt;
    std::optional<std::int64_t> id = Number(words[0]);
    char* end = nullptr;
    std::string styleDigits(words[1].substr(8));
    unsigned long style = std::strtoul(styleDigits.c_str(), &end, 16);
    std::optional<Measure> x = Read(words[2], "x"), y = Read(words[3], "y"),
                           cx = Read(words[4], "cx"), cy = Read(words[5], "cy");
    // The id is checked against the signed 16-bit range before it is narrowed to int.
    if (!id || *id < -32768 || *id > 32767 || *end != '\0' || !x || !y || !cx || !cy)
        return std::nullopt;
    LayoutLine line;
    line.id = static_cast<int>(*id);
    line.style = static_cast<std::uint32_t>(style);
    line.x = *x;
    line.y = *y;
    line.cx = *cx;
    line.cy = *cy;
    return line;
}

} // namespace handheld::gwes
