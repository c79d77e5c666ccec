/*
 * Folds a flat list of bus transfers into units, one per access to an extended register, and
 * formats each as a line of text. One pass over the entries builds the units, tracking an
 * unfinished one for each pid and tid, so that threads whose transfers interleave do not mix; a
 * second pass formats them. Units stand in the order of their first transfers, even when a later
 * one was completed sooner.
 */
#include "trace_units.h"

#include "gain_text.h"

#include "hardware/codec_registers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

namespace handheld::tool {

namespace {

using hardware::Direction;
using hardware::TraceEntry;

// With read and written both empty, a unit that is not raw is an index write that no data transfer
// followed. For a raw one only first counts.
struct Unit {
    TraceEntry first; // the index write, or the lone transfer
    std::uint16_t ext = 0;
    std::optional<std::uint16_t> read, written;
    bool raw = false; // a transfer of another register, shown as it is
};

// Pads with zeros to at least the given digits: 7 with 4 digits gives "0007". Sixteen bits need at
// most four, which the buffer holds.
std::string Hex(std::uint16_t value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string Format(const Unit& unit) {
    std::string line;
    if (unit.raw) {
        line = "reg 0x" + Hex(unit.first.reg, 2) + " " + static_cast<char>(unit.first.direction) +
               " " + Hex(unit.first.value, 4);
    } else {
        const char* name = hardware::ExtRegisterName(unit.ext);
        line = "ext 0x" + Hex(unit.ext, 2) + " " + (name ? name : "unnamed");
        // The arrow belongs to the written value: a read alone gives "00e0", a write alone "->
        // 80e0", both "00e0 -> 80e0".
        if (unit.read)
            line += " " + Hex(*unit.read, 4);
        if (unit.written)
            line += " -> " + Hex(*unit.written, 4);
        if (!unit.read && !unit.written)
            line += " cut short after the index";
    }
    char caller[80];
    std::snprintf(caller, sizeof caller, " pid=%d tid=%d seq=%" PRIu64, unit.first.pid,
                  unit.first.tid, unit.first.sequence);
    line += caller;
    // Last, so that what reads the columns before it reads them as before.
    std::string read = unit.read && !unit.raw ? GainText(unit.ext, *unit.read) : "";
    std::string written = unit.written && !unit.raw ? GainText(unit.ext, *unit.written) : "";
    // An empty gain text means there is none to show; the arrow joins the two only when both are
    // there.
    if (!read.empty() || !written.empty())
        line += " gain=" + read + (!read.empty() && !written.empty() ? "->" : "") + written;
    return line;
}

} // namespace

std::vector<std::string> DecodeBusUnits(const std::vector<TraceEntry>& entries) {
    std::vector<Unit> units;
    // Each thread's unit in progress, by its place in `units`.
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> open;
    for (const TraceEntry& entry : entries) {
        auto thread = std::make_pair(entry.pid, entry.tid);
        auto current = open.find(thread);
        // Points into units, so it must not be used after a push_back below, which may move the
        // elements.
        Unit* unit = current == open.end() ? nullptr : &units[current->second];
        bool index = entry.reg == hardware::kRegExtIndex && entry.direction == Direction::Write;
        // Example from one thread: write 6a 0010, read 6c 00e0, write 6a 0010, write 6c 80e0. The
        // first opens a unit, the second fills read, the third is skipped and the fourth fills
        // written: one line, 00e0 -> 80e0.
        if (index) {
            // The same index again after a read is the read-modify-write's
            // second half; anything else begins a new unit.
            if (unit && unit->ext == entry.value && unit->read && !unit->written)
                continue;
            Unit fresh;
            fresh.first = entry;
            fresh.ext = entry.value;
            units.push_back(fresh);
            // Replaces the thread's earlier unit, if one was open; that one stays in the list as
            // far as it got.
            open[thread] = units.size() - 1;
        } else if (entry.reg == hardware::kRegExtData && unit && !unit->written &&
                   (entry.direction == Direction::Write || !unit->read)) {
            (entry.direction == Direction::Read ? unit->read : unit->written) = entry.value;
            // A write completes the unit, so a further data transfer without a new index is shown
            // raw. A read leaves it open for the write that may follow.
            if (entry.direction == Direction::Write)
                open.erase(current);
        } else {
            // Leaves the thread's open unit alone: a transfer of another register between index
            // and data does not split it.
            Unit lone;
            lone.first = entry;
            lone.raw = true;
            units.push_back(lone);
        }
    }
    std::vector<std::string> lines;
    for (const Unit& unit : units)
        lines.push_back(Format(unit));
    return lines;
}

} // namespace handheld::tool
