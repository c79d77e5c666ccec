#include "hardware/trace_ring.h"

#include "base/process_id.h"

#include <cstdio>
#include <pthread.h>
#include <unistd.h>

namespace handheld::hardware {

namespace {

// gettid is a system call and the trace is stamped on every transfer, so it
// is asked once a thread. A forked child's thread starts with its parent's
// cache, so it is dropped in the child.
thread_local std::int32_t cachedTid = 0;

void ForgetCallerAfterFork() {
    cachedTid = 0;
}

std::int32_t CallerTid() {
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetCallerAfterFork);
    (void)registered;
    if (cachedTid == 0)
        cachedTid = gettid();
    return cachedTid;
}

} // namespace

void AppendTransfer(TraceRing& ring, Direction direction, std::uint8_t reg, std::uint16_t value) {
    TraceEntry& entry = ring.entries[ring.next % kTraceCapacity];
    entry.sequence = ring.next;
    entry.pid = CurrentProcessId();
    entry.tid = CallerTid();
    entry.value = value;
    entry.reg = reg;
    entry.direction = direction;
    entry.reserved = 0;
    // Counted only once whole: a process that dies holding the lock leaves the
    // entry uncounted rather than torn.
    ++ring.next;
}

std::vector<TraceEntry> TransfersSinceClear(const TraceRing& ring, std::uint64_t* lost) {
    std::uint64_t oldestKept = ring.next > kTraceCapacity ? ring.next - kTraceCapacity : 0;
    std::uint64_t first = ring.clearedAt > oldestKept ? ring.clearedAt : oldestKept;
    if (lost)
        *lost = first - ring.clearedAt;
    std::vector<TraceEntry> entries;
    entries.reserve(ring.next - first);
    for (std::uint64_t sequence = first; sequence < ring.next; ++sequence)
        entries.push_back(ring.entries[sequence % kTraceCapacity]);
    return entries;
}

void ClearTransfers(TraceRing& ring) {
    ring.clearedAt = ring.next;
}

std::string FormatTransfer(const TraceEntry& entry) {
    char line[16];
    std::snprintf(line, sizeof line, "%c %02x %04x", static_cast<char>(entry.direction),
                  static_cast<unsigned>(entry.reg), static_cast<unsigned>(entry.value));
    return line;
}

} // namespace handheld::hardware
