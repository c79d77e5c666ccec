#include "testing/bus_unit_analyser.h"

#include "hardware/codec_registers.h"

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

void BusUnitAnalyser::Tear(const std::string& what) {
    ++report_.torn;
    if (report_.faults.size() < kFaultsKept)
        report_.faults.push_back(what);
}

void BusUnitAnalyser::Add(const std::vector<TraceEntry>& entries) {
    for (const TraceEntry& entry : entries)
        Add(entry);
}

void BusUnitAnalyser::Add(const TraceEntry& entry) {
    Thread thread(entry.pid, entry.tid);
    bool afterAnother = previous_ && *previous_ != thread;
    previous_ = thread;
    std::string who = Who(entry.sequence, entry.pid, entry.tid);
    bool index = entry.reg == hardware::kRegExtIndex && entry.direction == Direction::Write;

    if (open_ && open_->thread != thread) {
        Tear(who + " came between the index write of ext " + Hex(open_->ext) + " at " +
             Who(open_->sequence, open_->thread.first, open_->thread.second) +
             " and its data access");
        torn_[open_->thread] = open_->ext;
        open_.reset();
    }

    auto pending = pending_.find(thread);
    if (pending != pending_.end()) {
        PendingRead read = pending->second;
        pending_.erase(pending);
        if (index && entry.value == read.ext) {
            // The second half of a read-modify-write.
            if (read.torn) {
                torn_[thread] = read.ext;
                return;
            }
            if (afterAnother) {
                Tear("another thread's transfer came between the read of ext " + Hex(read.ext) +
                     " at " + Who(read.sequence, entry.pid, entry.tid) +
                     " and its write-back's index at " + who);
                torn_[thread] = read.ext;
                return;
            }
            open_ = OpenUnit{thread, read.ext, read.sequence};
            return;
        }
        if (!read.torn)
            ++report_.whole; // a read on its own
    }

    if (index) {
        if (open_)
            ++report_.cutShort; // this thread's, whose data transfer failed
        torn_.erase(thread);
        open_ = OpenUnit{thread, entry.value, entry.sequence};
        return;
    }
    if (entry.reg != hardware::kRegExtData) {
        ++report_.others;
        return;
    }
    if (!open_) {
        auto torn = torn_.find(thread);
        if (torn == torn_.end()) {
            Tear("the data access at " + who + " has no index write of its thread before it");
            return;
        }
        if (entry.direction == Direction::Read)
            pending_[thread] = PendingRead{torn->second, entry.sequence, true};
        torn_.erase(torn);
        return;
    }
    if (entry.direction == Direction::Write)
        ++report_.whole;
    else
        pending_[thread] = PendingRead{open_->ext, open_->sequence, false};
    open_.reset();
}

BusUnitReport BusUnitAnalyser::Report() const {
    BusUnitReport report = report_;
    for (const auto& [thread, read] : pending_)
        if (!read.torn)
            ++report.whole;
    if (open_)
        ++report.cutShort;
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
