// The codec chip of one device, at bus address 0x30, as every process of the
// device sees it: its registers (codec_registers.h), the bus trace
// (trace_ring.h), the bus-present switch, its power supply and its fault
// mode, all in the shared-memory file codec.shm of the device directory
// (shared_memory.h).
//
// The devices/ bus driver calls Transfer for each request; tests and the
// handheld command look at and set the chip through the rest, which leaves no
// trace. Transfers from any number of threads and processes are serialised by
// one robust process-shared lock inside the file, so no system call is made
// on the transfer path unless two callers contend.
#pragma once

#include "hardware/chip_transfer.h"
#include "hardware/trace_ring.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace handheld::hardware {

class SharedMemoryFile;
struct ChipMemory;

// A chip file that is not whole (another version's, cut short, a lock or a
// trace that cannot be): what() names it, says what is wrong and how to mend it.
struct DamagedChip : std::runtime_error {
    DamagedChip(const std::filesystem::path& file, const std::string& problem);
    std::string problem; // "its lock is not a robust process-shared lock"
};

class CodecChip {
  public:
    // The chip of the device in `deviceDirectory`, created at power-on values
    // with the bus on when the device has none yet. Throws DamagedChip for a
    // damaged file, std::runtime_error when the file cannot be made, given
    // its disk space or mapped.
    static CodecChip Open(const std::filesystem::path& deviceDirectory);
    // The chip made anew whatever its file holds, as a new one: registers at
    // their power-on values, the trace empty, the bus on, powered. It is made
    // in place, under the chip's lock, so that processes that use it go on
    // with the new chip: a transfer under way ends first, none faults.
    static CodecChip OpenAnew(const std::filesystem::path& deviceDirectory);
    static std::filesystem::path FileIn(const std::filesystem::path& deviceDirectory);

    // One transfer of one direct register, as a bus driver makes it: a write
    // stores `value`, a read fills it. Only a transfer that is Done reaches
    // the chip and the trace. Throws std::runtime_error when the chip's lock
    // cannot be taken (another process has overwritten it since the open).
    TransferResult Transfer(Direction direction, std::uint32_t busAddress, std::uint8_t reg,
                            std::uint16_t& value);

    // Extended registers by number, without the bus and without a trace entry;
    // out of range (0x20 and above) reads 0 and ignores the write.
    std::uint16_t GetExt(std::uint16_t ext) const;
    void SetExt(std::uint16_t ext, std::uint16_t value);
    // Every register back to its power-on value and the fault mode cleared;
    // the trace and the bus switch stay as they are.
    void Reset();

    // The transfers since the last ClearTrace, oldest first; `lost` (if given)
    // receives how many of them have fallen off the ring.
    std::vector<TraceEntry> Trace(std::uint64_t* lost = nullptr) const;
    void ClearTrace();
    // Trace then ClearTrace at once, so that a reader that drains the trace
    // while the bus runs misses no transfer between the two; `lost` says how
    // many it missed by draining too late.
    std::vector<TraceEntry> DrainTrace(std::uint64_t* lost = nullptr);

    bool BusPresent() const;
    void SetBusPresent(bool present);

    // The chip's supply, switched by the device's suspend and resume. Off,
    // every register is back at its power-on value and no transfer is
    // acknowledged (NoAcknowledge, nothing traced); on again, it starts from
    // its power-on values. Neither leaves a trace entry.
    void PowerOff();
    void PowerOn();
    bool Powered() const;

    // Kept across power cycles, as a broken chip stays broken; Reset clears it.
    ChipFault Fault() const;
    void SetFault(ChipFault fault);

    // ---- For tests only ----

    // The chip held as a transfer under way holds it, until the hold goes:
    // every transfer of every process of the device waits meanwhile, so that
    // a test can keep a program inside a bus unit for as long as it needs.
    class Hold {
      public:
        virtual ~Hold() = default;
        // Whether a transfer is waiting for the chip now.
        virtual bool Waited() const = 0;
    };
    std::unique_ptr<Hold> HoldForTests();

  private:
    CodecChip(std::shared_ptr<SharedMemoryFile> file, ChipMemory* memory)
        : file_(std::move(file)), memory_(memory) {}

    std::shared_ptr<SharedMemoryFile> file_;
    ChipMemory* memory_;
};

} // namespace handheld::hardware
