/*
 * Compare passes both records to the accepted differences, which may edit them in place, then
 * tests what is left for equality part by part. SideBySide turns two records into text, groups
 * each one's lines by first word and prints them row by row. After Compare, the same objects print
 * as edited.
 */
#include "record_comparison.h"

#include "accepted_differences.h"

#include <algorithm>
#include <map>

namespace handheld::wine_compare {

namespace {

// The block's lines by the part they belong to: a part's lines are held
// against the other side's same part, so that one extra unit marks that
// unit and not every line after it.
std::map<std::string, std::vector<std::string>> Parts(const std::vector<std::string>& lines) {
    std::map<std::string, std::vector<std::string>> parts;
    for (const std::string& line : lines) {
        // A line without a space is its own part, since substr then takes all of it. "done" is
        // filed with "refused", so a step done on one side and refused on the other shows as one
        // marked row.
        std::string part = line.substr(0, line.find(' '));
        parts[part == "done" ? "refused" : part].push_back(line);
    }
    return parts;
}

// The parts in the order a record block has them.
const char* const kPartOrder[] = {
    "refused", "unit",    "registers", "panel", "message",      "call",     "sent", "control",
    "layout",  "softkey", "box",       "ended", "second-start", "registry", "note", "end"};

} // namespace

Comparison Compare(const comparison::Step& step, comparison::Record& handheld,
                   comparison::Record& wine) {
    Comparison result;
    // Each accept sees the records as the earlier ones left them. The equality tests must follow
    // this loop, or accepted departures would still count as differing.
    for (const AcceptedDifference& difference : AcceptedDifferences())
        if (difference.accept(step, handheld, wine, result.mend))
            result.accepted.push_back(difference.name);
    auto differs = [&result](const char* part, bool same) {
        if (!same)
            result.differing.push_back(part);
    };
    differs("refused", handheld.refused == wine.refused);
    differs("units", handheld.units == wine.units);
    differs("registers", handheld.registers == wine.registers);
    differs("panel", handheld.panel == wine.panel);
    differs("messages", handheld.messages == wine.messages);
    differs("calls", handheld.calls == wine.calls);
    differs("sent", handheld.sent == wine.sent);
    differs("controls", handheld.controls == wine.controls);
    differs("layout", handheld.layout == wine.layout);
    differs("softkeys", handheld.softKeys == wine.softKeys);
    differs("box", handheld.box == wine.box);
    differs("ended", handheld.ended == wine.ended);
    differs("second-start", handheld.secondStart == wine.secondStart);
    differs("registry", handheld.registry == wine.registry);
    differs("notes", handheld.notes == wine.notes);
    return result;
}

std::string SideBySide(const comparison::Record& handheld, const comparison::Record& wine) {
    auto left = Parts(comparison::Lines(comparison::FormatRecord(handheld)));
    auto right = Parts(comparison::Lines(comparison::FormatRecord(wine)));
    // Only the left column is measured, from the 8 characters of its heading up to 90; the right
    // one is never cut.
    std::size_t width = 8;
    for (const auto& [part, lines] : left)
        for (const std::string& line : lines)
            width = std::max(width, line.size());
    width = std::min<std::size_t>(width, 90);
    auto padded = [width](std::string text) {
        // Cutting comes first because the unsigned width - text.size() would wrap for a longer
        // text. At width 90, a text of 95 becomes 89 characters and "~".
        if (text.size() > width)
            text = text.substr(0, width - 1) + "~";
        return text + std::string(width - text.size(), ' ');
    };
    std::string out = "    " + padded("handheld") + " | wine\n";
    // A line whose first word is not in kPartOrder is not printed, so a new kind of line needs an
    // entry there.
    for (const char* part : kPartOrder) {
        const std::vector<std::string>& mine = left[part];
        const std::vector<std::string>& theirs = right[part];
        for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
            // Uncut lines are compared, so a difference beyond the cut is still marked. With two
            // lines against three, the third row has an empty left cell and a '!'.
            std::string a = i < mine.size() ? mine[i] : "", b = i < theirs.size() ? theirs[i] : "";
            out += std::string(a == b ? "    " : "  ! ") + padded(a) + " | " + b + "\n";
        }
    }
    return out;
}

} // namespace handheld::wine_compare
