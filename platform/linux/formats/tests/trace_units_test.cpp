// The trace decoded into bus units, on recorded traces: what each shape of
// unit looks like, a unit cut by a failed read, two threads at once, and the
// gains of the band-gain registers' units.
#include "formats/trace_units.h"

#include <gtest/gtest.h>

namespace {

using handheld::hardware::Direction;
using handheld::hardware::TraceEntry;

// "W 6a 0010" by thread `tid`, numbered in the order given.
std::vector<TraceEntry> Recorded(const std::vector<std::pair<int, std::string>>& transfers) {
    // Fixed columns are read: the direction at 0, two hex digits of register at 2, four of value
    // at 5. "W 6a 0010" is a write of 0x0010 to register 0x6a. A first letter other than 'W'
    // counts as a read, and text without hex digits in place makes std::stoul throw.
    std::vector<TraceEntry> entries;
    for (const auto& [tid, text] : transfers) {
        TraceEntry entry{};
        // Taken before the entry is added, so numbering starts at 0 and matches the "seq=" of the
        // expected units.
        entry.sequence = entries.size();
        // One process for all entries; only the thread tells interleaved transfers apart.
        entry.pid = 7;
        entry.tid = tid;
        entry.direction = text[0] == 'W' ? Direction::Write : Direction::Read;
        entry.reg = static_cast<std::uint8_t>(std::stoul(text.substr(2, 2), nullptr, 16));
        entry.value = static_cast<std::uint16_t>(std::stoul(text.substr(5, 4), nullptr, 16));
        entries.push_back(entry);
    }
    return entries;
}

// A write to 6a picks the register and a transfer on 6c carries its value. A read followed by a
// write of the same register makes one unit, "old -> new". "seq=" is that of the unit's first
// transfer, and units are listed by it: in the interleaved case thread 2 finishes first yet comes
// second.
TEST(TraceUnitsTest, EachUnitIsOneLineWithItsRegistersNameAndValues) {
    // The gains expected below fit a signed 16-bit value divided by 8192: c000 is -16384, giving
    // -2.00, and 0147 is 327, giving +0.04. 7fff gives 3.9999, shown as +4.00, while 8000 is
    // exactly -4.00. A unit cut short has no value and so no gain, and neither has a direct
    // register, whatever its number.
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> transfers;
        std::vector<std::string> units;
    } cases[] = {
        {"write",
         {{1, "W 6a 0012"}, {1, "W 6c 2a01"}},
         {"ext 0x12 output-volume -> 2a01 pid=7 tid=1 seq=0"}},
        {"read-modify-write",
         {{1, "W 6a 0010"}, {1, "R 6c 00e0"}, {1, "W 6a 0010"}, {1, "W 6c 80e0"}},
         {"ext 0x10 eq-control 00e0 -> 80e0 pid=7 tid=1 seq=0"}},
        {"read",
         {{1, "W 6a 0012"}, {1, "R 6c 2a05"}},
         {"ext 0x12 output-volume 2a05 pid=7 tid=1 seq=0"}},
        {"cut by a failed read",
         {{1, "W 6a 0010"}, {1, "W 6a 0012"}, {1, "R 6c 2a05"}, {1, "W 6a 0012"}, {1, "W 6c 2a01"}},
         {"ext 0x10 eq-control cut short after the index pid=7 tid=1 seq=0",
          "ext 0x12 output-volume 2a05 -> 2a01 pid=7 tid=1 seq=1"}},
        {"an unnamed register and a direct one",
         {{1, "W 6a 001f"}, {1, "W 6c 0001"}, {1, "W 02 0303"}},
         {"ext 0x1f unnamed -> 0001 pid=7 tid=1 seq=0", "reg 0x02 W 0303 pid=7 tid=1 seq=2"}},
        {"two threads interleaved",
         {{1, "W 6a 0010"},
          {2, "W 6a 0007"},
          {1, "R 6c 00e0"},
          {2, "W 6c 2000"},
          {1, "W 6a 0010"},
          {1, "W 6c 80e0"}},
         {"ext 0x10 eq-control 00e0 -> 80e0 pid=7 tid=1 seq=0",
          "ext 0x07 band2-gain -> 2000 pid=7 tid=2 seq=1 gain=+1.00"}},

        // A band gain's units end with the gains their values code.
        {"the five band gains written",
         {{1, "W 6a 0001"},
          {1, "W 6c c000"},
          {1, "W 6a 0004"},
          {1, "W 6c 4000"},
          {1, "W 6a 0007"},
          {1, "W 6c 0147"},
          {1, "W 6a 000a"},
          {1, "W 6c feb9"},
          {1, "W 6a 000c"},
          {1, "W 6c 0000"}},
         {"ext 0x01 band0-gain -> c000 pid=7 tid=1 seq=0 gain=-2.00",
          "ext 0x04 band1-gain -> 4000 pid=7 tid=1 seq=2 gain=+2.00",
          "ext 0x07 band2-gain -> 0147 pid=7 tid=1 seq=4 gain=+0.04",
          "ext 0x0a band3-gain -> feb9 pid=7 tid=1 seq=6 gain=-0.04",
          "ext 0x0c band4-gain -> 0000 pid=7 tid=1 seq=8 gain=+0.00"}},
        {"a band gain read, and read-modify-written to the code's end",
         {{1, "W 6a 0007"},
          {1, "R 6c e000"},
          {1, "W 6a 000c"},
          {1, "R 6c 7fff"},
          {1, "W 6a 000c"},
          {1, "W 6c 8000"}},
         {"ext 0x07 band2-gain e000 pid=7 tid=1 seq=0 gain=-1.00",
          "ext 0x0c band4-gain 7fff -> 8000 pid=7 tid=1 seq=2 gain=+4.00->-4.00"}},
        {"a band gain cut short, and a direct register of a band gain's number",
         {{1, "W 6a 0001"}, {1, "W 01 2000"}},
         {"ext 0x01 band0-gain cut short after the index pid=7 tid=1 seq=0",
          "reg 0x01 W 2000 pid=7 tid=1 seq=1"}},
    };
    // Whole lists are compared, so a missing, extra or reordered unit fails as well as a wrong
    // one.
    for (const Case& c : cases)
        EXPECT_EQ(handheld::tool::DecodeBusUnits(Recorded(c.transfers)), c.units) << c.name;
}

} // namespace
