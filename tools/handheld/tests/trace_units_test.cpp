// The trace decoded into bus units, on recorded traces: what each shape of
// unit looks like, a unit cut by a failed read, and two threads at once.
#include "trace_units.h"

#include <gtest/gtest.h>

namespace {

using handheld::hardware::Direction;
using handheld::hardware::TraceEntry;

// "W 6a 0010" by thread `tid`, numbered in the order given.
std::vector<TraceEntry> Recorded(const std::vector<std::pair<int, std::string>>& transfers) {
    std::vector<TraceEntry> entries;
    for (const auto& [tid, text] : transfers) {
        // The braces zero the fields that are not set below, so no part of an entry is left
        // indeterminate.
        TraceEntry entry{};
        // The count so far is the entry's own place, from 0. A unit's expected seq is that of its
        // first transfer, so the unit after a cut one that got no further than its index has
        // seq=1.
        entry.sequence = entries.size();
        entry.pid = 7;
        entry.tid = tid;
        entry.direction = text[0] == 'W' ? Direction::Write : Direction::Read;
        // The columns are fixed: the direction at 0, two hex digits at 2, four at 5. "W 6a 0010"
        // gives register 0x6a and value 0x0010.
        entry.reg = static_cast<std::uint8_t>(std::stoul(text.substr(2, 2), nullptr, 16));
        entry.value = static_cast<std::uint16_t>(std::stoul(text.substr(5, 4), nullptr, 16));
        entries.push_back(entry);
    }
    return entries;
}

TEST(TraceUnitsTest, EachUnitIsOneLineWithItsRegistersNameAndValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> transfers;
        std::vector<std::string> units;
    } cases[] = {
        {"write",
         {{1, "W 6a 0007"}, {1, "W 6c 2000"}},
         {"ext 0x07 band2-gain -> 2000 pid=7 tid=1 seq=0"}},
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
          "ext 0x07 band2-gain -> 2000 pid=7 tid=2 seq=1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handheld::tool::DecodeBusUnits(Recorded(c.transfers)), c.units) << c.name;
}

} // namespace
