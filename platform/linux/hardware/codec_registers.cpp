/*
 * Models each register access as a function over a CodecRegisters that the caller owns, keeping no
 * state here. WriteRegister and ReadRegister pass a data-register access on to WriteExt or
 * ReadExt, using the number held in the index register; other accesses go straight to the direct
 * array.
 */
#include "hardware/codec_registers.h"

#include <algorithm>
#include <iterator>

namespace handheld::hardware {

const char* ExtRegisterName(std::uint16_t ext) {
    switch (ext) {
    case 0x01:
        return "band0-gain";
    case 0x04:
        return "band1-gain";
    case 0x07:
        return "band2-gain";
    case 0x0A:
        return "band3-gain";
    case 0x0C:
        return "band4-gain";
    case 0x10:
        return "eq-control";
    case 0x12:
        return "output-volume";
    default:
        return nullptr;
    }
}

std::optional<double> ExtRegisterGain(std::uint16_t ext, std::uint16_t value) {
    switch (ext) {
    case 0x01:
    case 0x04:
    case 0x07:
    case 0x0A:
    case 0x0C:
        // The cast makes the top bit a sign: 0xE000 becomes -8192 and gives -1.0, where the
        // unsigned value would give 7.0.
        return static_cast<std::int16_t>(value) / 8192.0;
    default:
        return std::nullopt;
    }
}

std::uint16_t PowerOnExtValue(std::uint16_t ext) {
    switch (ext) {
    case 0x10:
        return 0x00E0;
    case 0x12:
        return 0x2A05;
    default:
        return 0x0000;
    }
}

void PowerOn(CodecRegisters& registers) {
    // This clears the index too, so a data access straight after power-on reaches extended
    // register 0.
    std::fill(std::begin(registers.direct), std::end(registers.direct), 0);
    for (std::uint16_t ext = 0; ext < kExtRegisterCount; ++ext)
        registers.ext[ext] = PowerOnExtValue(ext);
}

std::uint16_t ReadExt(const CodecRegisters& registers, std::uint16_t ext) {
    return ext < kExtRegisterCount ? registers.ext[ext] : 0;
}

void WriteExt(CodecRegisters& registers, std::uint16_t ext, std::uint16_t value) {
    // The index keeps all 16 bits, so numbers past the array do arrive here.
    if (ext < kExtRegisterCount)
        registers.ext[ext] = value;
}

void WriteRegister(CodecRegisters& registers, std::uint8_t reg, std::uint16_t value) {
    if (reg == kRegExtData)
        WriteExt(registers, registers.direct[kRegExtIndex], value);
    else
        registers.direct[reg] = value;
}

std::uint16_t ReadRegister(const CodecRegisters& registers, std::uint8_t reg) {
    if (reg == kRegExtData)
        return ReadExt(registers, registers.direct[kRegExtIndex]);
    // An 8-bit reg cannot exceed 255, so the 256 entries need no range check.
    return registers.direct[reg];
}

} // namespace handheld::hardware
