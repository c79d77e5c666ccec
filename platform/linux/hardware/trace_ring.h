// The bus trace: every transfer that reached the codec, in the order the chip
// saw them, kept in a ring of the last kTraceCapacity transfers. The ring is
// plain data in the chip's shared memory and is guarded by the chip's lock;
// stamping an entry costs no system call (the caller's pid and thread id are
// cached per process and per thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace handheld::hardware {

enum class Direction : std::uint8_t { Write = 'W', Read = 'R' };

struct TraceEntry {
    std::uint64_t sequence; // 0 for the chip's first transfer, never reused
    std::int32_t pid;       // process and thread that made the transfer
    std::int32_t tid;
    std::uint16_t value; // the value written, or the value the chip returned
    std::uint8_t reg;    // direct register number
    Direction direction;
    std::uint32_t reserved;
};
static_assert(sizeof(TraceEntry) == 24, "trace entries lie in shared memory");

constexpr std::uint32_t kTraceCapacity = 65536;

struct TraceRing {
    std::uint64_t next;      // sequence of the next transfer
    std::uint64_t clearedAt; // sequence of the first transfer after the last clear
    TraceEntry entries[kTraceCapacity];
};

// All three run with the chip's lock held.
void AppendTransfer(TraceRing& ring, Direction direction, std::uint8_t reg, std::uint16_t value);
// The transfers since the last clear that are still in the ring, oldest
// first; `lost` (if given) receives how many since the clear fell off it.
std::vector<TraceEntry> TransfersSinceClear(const TraceRing& ring, std::uint64_t* lost);
void ClearTransfers(TraceRing& ring);

// "W 6a 0007": direction, register as 2 and value as 4 lower-case hex digits.
std::string FormatTransfer(const TraceEntry& entry);

} // namespace handheld::hardware
