// What one bus transfer comes to at the codec chip: by the chip's switches
// (the bus on or off, the supply, the fault mode a test bench sets), and,
// when it is done, what it does to the registers (codec_registers.h). The
// handheld's chip (codec_chip.h) and the Windows build's device follow this
// one rule. Portable C++ without system calls: the caller holds the chip's
// lock and records a transfer that is done in its trace.
#pragma once

#include "hardware/codec_registers.h"
#include "hardware/trace_ring.h"

#include <cstdint>

namespace handheld::hardware {

enum class TransferResult {
    Done,
    NoAcknowledge, // nothing answers the bus address; the chip is untouched
    BusOff,        // the bus is switched off (handheld bus off)
    Refused,       // the chip's fault mode refuses it; the chip is untouched
};

// A chip that has gone wrong, as a test bench makes it: it acknowledges its
// address but refuses the transfers the mode names, leaving no trace of them.
enum class ChipFault : std::uint32_t {
    None = 0,  // every transfer is done
    Reads = 1, // reads are refused, writes done
    All = 2,   // every transfer is refused
};

// The chip's switches as a transfer finds them.
struct ChipSwitches {
    bool busPresent;
    bool poweredOff; // the device is suspended: the chip answers nothing
    ChipFault fault;
};

// One transfer of one direct register at `busAddress`: a write stores
// `value`, a read fills it. Only a transfer that is Done reaches the
// registers.
TransferResult TransferOnChip(CodecRegisters& registers, const ChipSwitches& switches,
                              Direction direction, std::uint32_t busAddress, std::uint8_t reg,
                              std::uint16_t& value);

} // namespace handheld::hardware
