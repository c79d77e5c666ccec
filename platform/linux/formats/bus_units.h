// The bus trace read as bus units, as a logic analyser's I2C decoder reads
// it, each thread's transfers on their own: an index write (0x6a) naming an
// extended register, then the data register's (0x6c) access it selected:
//   W 6a X, W 6c V                  a write of extended register X
//   W 6a X, R 6c V                  a read
//   W 6a X, R 6c V, W 6a X, W 6c V  a read-modify-write: a read followed by
//                                   its thread's index write of X again
// An index write that its thread follows with anything but its data access
// (another index write, or nothing more) is a unit cut short: its data
// transfer failed, and failed transfers leave no trace. A data access with
// no index write of its own thread before it stands alone, and so does a
// transfer of any other register.
//
// The one reading of units, for `handheld trace --units` and for the tests'
// check that units stay whole while threads share the bus
// (testing/bus_unit_analyser.h), which looks at what came between a unit's
// transfers as well.
#pragma once

#include "hardware/trace_ring.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace handheld::hardware {

struct BusUnit {
    enum class Kind {
        Write,
        Read,
        Modify,
        CutShort,  // an index whose data access never came
        DataAlone, // a data access with no index of its thread before it
        Other,     // a transfer of another register
    };
    Kind kind = Kind::Other;
    std::uint16_t ext = 0;                      // the extended register, for the first four
    std::optional<std::uint16_t> read, written; // the data access's values
    std::vector<TraceEntry> transfers;          // in order; the first begins the unit
};

class BusUnitReader {
  public:
    // What a transfer was to its thread's unit.
    enum class Part {
        Begins,    // a unit's first transfer
        Continues, // a later transfer of its thread's unit under way
    };

    // Takes the next transfer of the trace; each unit that it ends (its
    // thread's, or a unit of its thread that it shows to be over) is put in
    // `ended`.
    Part Add(const TraceEntry& entry, std::vector<BusUnit>& ended);
    // The units still under way when the trace ends, as they stand: a
    // pending read whole, a lone index cut short.
    void Finish(std::vector<BusUnit>& ended);
    // The unit of a thread under way now, if any.
    std::optional<BusUnit> UnderWay(std::pair<std::int32_t, std::int32_t> thread) const;

  private:
    using Thread = std::pair<std::int32_t, std::int32_t>; // pid, tid
    std::map<Thread, BusUnit> open_;                      // each thread's unit under way
};

} // namespace handheld::hardware
