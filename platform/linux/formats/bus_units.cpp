#include "formats/bus_units.h"

#include "hardware/codec_registers.h"

namespace handheld::hardware {

namespace {

BusUnit Alone(const TraceEntry& entry, BusUnit::Kind kind) {
    BusUnit unit;
    unit.kind = kind;
    unit.transfers.push_back(entry);
    return unit;
}

// A unit under way whose thread has moved on, as it stands: an index alone,
// or a read-modify-write whose write-back's data never came, was cut short;
// a read whose write-back did not begin is a read.
BusUnit Over(BusUnit unit) {
    if (unit.kind == BusUnit::Kind::Modify || (!unit.read && !unit.written))
        unit.kind = BusUnit::Kind::CutShort;
    return unit;
}

} // namespace

BusUnitReader::Part BusUnitReader::Add(const TraceEntry& entry, std::vector<BusUnit>& ended) {
    Thread thread(entry.pid, entry.tid);
    bool index = entry.reg == kRegExtIndex && entry.direction == Direction::Write;
    bool data = entry.reg == kRegExtData;
    auto open = open_.find(thread);
    if (open != open_.end()) {
        BusUnit& unit = open->second;
        bool read = unit.kind == BusUnit::Kind::Read;
        bool awaitsData = !unit.read && !unit.written; // its index alone so far
        if (index && read && unit.ext == entry.value) {
            // The same index again after a read: the write-back begins.
            unit.kind = BusUnit::Kind::Modify;
            unit.transfers.push_back(entry);
            return Part::Continues;
        }
        if (data && (awaitsData || unit.kind == BusUnit::Kind::Modify) &&
            (entry.direction == Direction::Write || awaitsData)) {
            unit.transfers.push_back(entry);
            if (entry.direction == Direction::Read) {
                unit.kind = BusUnit::Kind::Read;
                unit.read = entry.value;
                return Part::Continues;
            }
            if (awaitsData)
                unit.kind = BusUnit::Kind::Write;
            unit.written = entry.value;
            ended.push_back(std::move(unit));
            open_.erase(open);
            return Part::Continues;
        }
        ended.push_back(Over(std::move(unit)));
        open_.erase(open);
    }
    if (index) {
        BusUnit unit;
        unit.kind = BusUnit::Kind::CutShort;
        unit.ext = entry.value;
        unit.transfers.push_back(entry);
        open_.emplace(thread, std::move(unit));
    } else {
        ended.push_back(Alone(entry, data ? BusUnit::Kind::DataAlone : BusUnit::Kind::Other));
    }
    return Part::Begins;
}

std::optional<BusUnit> BusUnitReader::UnderWay(Thread thread) const {
    auto open = open_.find(thread);
    if (open == open_.end())
        return std::nullopt;
    return open->second;
}

void BusUnitReader::Finish(std::vector<BusUnit>& ended) {
    for (auto& [thread, unit] : open_)
        ended.push_back(Over(std::move(unit)));
    open_.clear();
}

} // namespace handheld::hardware
