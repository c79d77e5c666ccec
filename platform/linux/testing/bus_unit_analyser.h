// Whether the bus units in a trace are whole: a unit is an index write (0x6a)
// and the data register's (0x6c) access it selected, made by one thread with
// no transfer of another thread between them. The units are:
//   W 6a X, W 6c V                  a write of extended register X
//   W 6a X, R 6c V                  a read
//   W 6a X, R 6c V, W 6a X, W 6c V  a read-modify-write: a read followed by
//                                   the same thread's index write of X again
//                                   is taken as its second half, so another
//                                   thread's transfer before it tears it too
// A unit is torn when another thread's transfer comes between its index and
// its data access, or between the halves of a read-modify-write, or when a
// 0x6c access has no index write of its own thread before it. An index write
// followed by its own thread's next index write (its data transfer failed, and
// failed transfers leave no trace) is a unit cut short, not torn. Transfers of
// other registers stand alone.
//
// The trace may be fed in pieces as it is drained from a running bus; the
// verdict is the same as for the whole trace at once.
#pragma once

#include "hardware/trace_ring.h"

#include <cstdint>
#include <map>
#include <optional>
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

    struct OpenUnit {
        Thread thread;
        std::uint16_t ext;
        std::uint64_t sequence; // of its index write
    };
    struct PendingRead {
        std::uint16_t ext;
        std::uint64_t sequence;
        bool torn; // the rest of a torn unit: its write-back is torn with it
    };

    void Tear(const std::string& what);

    BusUnitReport report_;
    std::optional<OpenUnit> open_;          // an index waiting for its data access
    std::map<Thread, PendingRead> pending_; // reads that may be a modify's first half
    std::map<Thread, std::uint16_t> torn_;  // the ext of its unit just torn, whose rest follows
    std::optional<Thread> previous_;        // who made the transfer before
};

// "12 whole, 0 torn, 1 cut short, 0 other", then the faults one a line.
std::string Describe(const BusUnitReport& report);

} // namespace handheld::testing
