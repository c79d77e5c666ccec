/*
 * Carries out one register transfer or says why not: bus, then address and power, then fault mode,
 * the first obstacle naming the result and leaving `value` untouched.
 */
#include "hardware/chip_transfer.h"

namespace handheld::hardware {

TransferResult TransferOnChip(CodecRegisters& registers, const ChipSwitches& switches,
                              Direction direction, std::uint32_t busAddress, std::uint8_t reg,
                              std::uint16_t& value) {
    if (!switches.busPresent)
        return TransferResult::BusOff;
    // An unpowered chip does not acknowledge its address, like an absent one.
    if (busAddress != kCodecBusAddress || switches.poweredOff)
        return TransferResult::NoAcknowledge;
    // With ChipFault::Reads a write still goes through to the registers; only reads stop here.
    if (switches.fault == ChipFault::All ||
        (switches.fault == ChipFault::Reads && direction == Direction::Read))
        return TransferResult::Refused;
    if (direction == Direction::Write)
        WriteRegister(registers, reg, value);
    else
        value = ReadRegister(registers, reg);
    return TransferResult::Done;
}

} // namespace handheld::hardware
