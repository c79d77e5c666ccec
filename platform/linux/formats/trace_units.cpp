/*
 * Runs the entries through a single BusUnitReader, which appends units to a shared vector, and
 * turns each unit into one line of text. Finish comes after the last entry and before the sort, so
 * that units it adds are put in order too. Format chooses the raw or the decoded shape by the
 * unit's kind.
 */
#include "formats/trace_units.h"

#include "formats/gain_text.h"

#include "formats/bus_units.h"
#include "hardware/codec_registers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

namespace handheld::tool {

namespace {

using hardware::BusUnit;
using hardware::TraceEntry;

std::string Hex(std::uint16_t value, int digits) {
    // The width is only a minimum, but a 16-bit value needs at most four digits, so this holds the
    // widths 2 and 4 used here.
    char text[8];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string Format(const BusUnit& unit) {
    // The unit must have at least one transfer: front() of an empty container is undefined.
    const TraceEntry& first = unit.transfers.front();
    std::string line;
    bool raw = unit.kind == BusUnit::Kind::Other || unit.kind == BusUnit::Kind::DataAlone;
    if (raw) {
        line = "reg 0x" + Hex(first.reg, 2) + " " + static_cast<char>(first.direction) + " " +
               Hex(first.value, 4);
    } else {
        const char* name = hardware::ExtRegisterName(unit.ext);
        line = "ext 0x" + Hex(unit.ext, 2) + " " + (name ? name : "unnamed");
        if (unit.read)
            line += " " + Hex(*unit.read, 4);
        if (unit.written)
            line += " -> " + Hex(*unit.written, 4);
        if (unit.kind == BusUnit::Kind::CutShort)
            line += unit.read ? " -> cut short after the index" : " cut short after the index";
    }
    // At most 57 characters are written: 15 of labels, two ints of 11 and a 20-digit sequence.
    char caller[80];
    std::snprintf(caller, sizeof caller, " pid=%d tid=%d seq=%" PRIu64, first.pid, first.tid,
                  first.sequence);
    line += caller;
    // Last, so that what reads the columns before it reads them as before.
    std::string read = unit.read && !raw ? GainText(unit.ext, *unit.read) : "";
    std::string written = unit.written && !raw ? GainText(unit.ext, *unit.written) : "";
    // An empty gain text means nothing to show: the arrow needs both sides, and with neither the
    // column is left out.
    if (!read.empty() || !written.empty())
        line += " gain=" + read + (!read.empty() && !written.empty() ? "->" : "") + written;
    return line;
}

} // namespace

std::vector<std::string> DecodeBusUnits(const std::vector<TraceEntry>& entries) {
    hardware::BusUnitReader reader;
    std::vector<BusUnit> units;
    for (const TraceEntry& entry : entries)
        reader.Add(entry, units);
    reader.Finish(units);
    // In the order they began.
    std::stable_sort(units.begin(), units.end(), [](const BusUnit& a, const BusUnit& b) {
        return a.transfers.front().sequence < b.transfers.front().sequence;
    });
    std::vector<std::string> lines;
    for (const BusUnit& unit : units)
        lines.push_back(Format(unit));
    return lines;
}

} // namespace handheld::tool
