// Whether the bus units in a trace (as formats/bus_units.h reads them) are
// whole: a unit is an index write (0x6a) and the data register's (0x6c) access
// it selected, made by one thread with no transfer of another thread between
// them. The units are:
//   W 6a X, W 6c V                  a write of extended register X
//   W 6a X, R 6c V                  a read
//   W 6a X, R 6c V, W 6a X, W 6c V  a read-modify-write: a read followed by
//                                   the same thread's index write of X again
//                                   is taken as its second half, so another
//                                   thread's transfer before it tears it too
// A unit is torn when another thread's transfer comes between any two of its
// transfers (its index and its data access, the halves of a
// read-modify-write), or when a 0x6c access has no index write of its own
// thread before it. An index write followed by its own thread's next index
// write (its data transfer failed, and failed transfers leave no trace) is a
// unit cut short, not torn. Transfers of other registers stand alone.
//
// The trace may be fed in pieces as it is drained from a running bus; the
// verdict is the same as for the whole trace at once.
#pragma once

#include "formats/bus_units.h"
#include "hardware/trace_ring.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace handheld::testing {

struct BusUnitReport {
    std::uint64_t whole = 0;
    std::uint64_t torn = 0;
    std::uint64_t cutShort = 0;
    std::uint64_t others = 0; // lone transfers of other registers
    // What tore the first few torn units, one line each, naming the
    // sequence numbers and threads involved.
    std::vector<std::string> faults;
};

class BusUnitAnalyser {
  public:
    static constexpr std::size_t kFaultsKept = 10;

    void Add(const hardware::TraceEntry& entry);
    void Add(const std::vector<hardware::TraceEntry>& entries);
    // The verdict so far, with a unit still open at the end counted as it
    // stands (a pending read whole, a lone index cut short).
    BusUnitReport Report() const;

  private:
    using Thread = std::pair<std::int32_t, std::int32_t>; // pid, tid

    void Tear(const std::string& what);
    void Count(const std::vector<hardware::BusUnit>& ended, BusUnitReport& report,
               std::set<Thread>& torn) const;

    BusUnitReport report_;
    hardware::BusUnitReader reader_;               // the units, each thread's on their own
    std::set<Thread> torn_;                        // threads whose unit under way is torn
    std::optional<hardware::TraceEntry> previous_; // the transfer before, of any thread
};

// "12 whole, 0 torn, 1 cut short, 0 other", then the faults one a line.
std::string Describe(const BusUnitReport& report);

} // namespace handheld::testing
