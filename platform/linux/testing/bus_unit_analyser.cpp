/*
 * Sorts a trace of bus transfers into whole, torn, cut short and other units. Each transfer goes
 * through a reader that tracks the unit under way for its thread; a unit is torn when its thread
 * goes on with it straight after another thread's transfer. The set of torn threads links that
 * moment to the unit's end, so that it is counted once. Transfers must be added in the order they
 * happened, since each is compared with the one before it.
 */
#include "testing/bus_unit_analyser.h"

#include <cinttypes>
#include <cstdio>

namespace handheld::testing {

namespace {

using hardware::Direction;
using hardware::TraceEntry;

std::string Who(std::uint64_t sequence, std::int32_t pid, std::int32_t tid) {
    char text[64];
    std::snprintf(text, sizeof text, "seq %" PRIu64 " (pid %d tid %d)", sequence, pid, tid);
    return text;
}

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

} // namespace

// The count goes on rising after kFaultsKept texts are held, so it can exceed the number of faults
// listed.
void BusUnitAnalyser::Tear(const std::string& what) {
    ++report_.torn;
    if (report_.faults.size() < kFaultsKept)
        report_.faults.push_back(what);
}

void BusUnitAnalyser::Add(const std::vector<TraceEntry>& entries) {
    for (const TraceEntry& entry : entries)
        Add(entry);
}

namespace {

// What came between the unit's last transfer so far and the one that goes
// on with it.
std::string Between(const hardware::BusUnit& unit, const TraceEntry& next,
                    const TraceEntry& other) {
    // Needs a unit with at least one transfer. How far the unit had got picks the wording: one
    // transfer means that only the index was written.
    const TraceEntry& last = unit.transfers.back();
    std::string at = Who(last.sequence, last.pid, last.tid);
    std::string came = Who(other.sequence, other.pid, other.tid) + " came between the ";
    if (unit.transfers.size() == 1)
        return came + "index write of ext " + Hex(unit.ext) + " at " + at + " and its data access";
    if (unit.kind == hardware::BusUnit::Kind::Read)
        return came + "read of ext " + Hex(unit.ext) + " at " + at +
               " and its write-back's index at " + Who(next.sequence, next.pid, next.tid);
    return came + "write-back's index of ext " + Hex(unit.ext) + " at " + at +
           " and its data write";
}

} // namespace

void BusUnitAnalyser::Add(const TraceEntry& entry) {
    Thread thread(entry.pid, entry.tid);
    // The unit under way before this transfer, to say what came between.
    std::optional<hardware::BusUnit> before = reader_.UnderWay(thread);
    std::vector<hardware::BusUnit> ended;
    // This moves the reader on, so the unit under way had to be fetched beforehand.
    hardware::BusUnitReader::Part part = reader_.Add(entry, ended);
    bool afterAnother = previous_ && Thread(previous_->pid, previous_->tid) != thread;
    if (part == hardware::BusUnitReader::Part::Continues && afterAnother && before &&
        !torn_.count(thread)) {
        // Looking one transfer back is enough: for A, B, C, A the last A follows C, and C is the
        // one named. A unit interrupted again is not counted again.
        Tear(Between(*before, entry, *previous_));
        torn_.insert(thread);
    }
    previous_ = entry;
    // Comes after the insert above, because this same transfer may end the unit, and Count must
    // then find its thread marked.
    Count(ended, report_, torn_);
}

// Counts the units that ended: a torn one is counted when it is found torn.
void BusUnitAnalyser::Count(const std::vector<hardware::BusUnit>& ended, BusUnitReport& report,
                            std::set<Thread>& torn) const {
    using Kind = hardware::BusUnit::Kind;
    for (const hardware::BusUnit& unit : ended) {
        const TraceEntry& first = unit.transfers.front();
        Thread thread(first.pid, first.tid);
        if (unit.kind == Kind::Other) {
            ++report.others;
        } else if (unit.kind == Kind::DataAlone) {
            // Goes to the parameters and not through Tear, which would change report_ even when
            // Report is counting into its copy.
            ++report.torn;
            if (report.faults.size() < kFaultsKept)
                report.faults.push_back("the data access at " +
                                        Who(first.sequence, first.pid, first.tid) +
                                        " has no index write of its thread before it");
        } else if (torn.erase(thread)) {
            // counted when it was torn
        } else if (unit.kind == Kind::CutShort) {
            // Reached only when no mark was erased: a unit both torn and cut short counts as torn
            // alone.
            ++report.cutShort;
        } else {
            ++report.whole;
        }
    }
}

BusUnitReport BusUnitAnalyser::Report() const {
    BusUnitReport report = report_;
    std::set<Thread> torn = torn_;
    // Finish ends the units still under way, so it runs on a copy; the real reader can still take
    // their remaining transfers afterwards.
    hardware::BusUnitReader reader = reader_;
    std::vector<hardware::BusUnit> ended;
    reader.Finish(ended);
    Count(ended, report, torn);
    return report;
}

std::string Describe(const BusUnitReport& report) {
    char counts[160];
    std::snprintf(counts, sizeof counts,
                  "%" PRIu64 " whole, %" PRIu64 " torn, %" PRIu64 " cut short, %" PRIu64 " other",
                  report.whole, report.torn, report.cutShort, report.others);
    std::string text = counts;
    for (const std::string& fault : report.faults)
        text += "\n  " + fault;
    return text;
}

} // namespace handheld::testing
