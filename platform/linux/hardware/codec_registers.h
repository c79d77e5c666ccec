// The codec chip's register model: what the chip does with one register
// access, and the values it holds at power-on. It knows nothing of the bus,
// the shared memory it lives in or its lock; the caller serialises access.
//
// Direct registers: 256 16-bit registers, numbered by the register byte of a
// transfer. Two of them give access to the extended registers:
//   0x6A (index)  holds the number of the selected extended register; it reads
//                 back what was written, all 16 bits.
//   0x6C (data)   reads or writes the selected extended register.
// Every other direct register is plain 16-bit storage, zero at power-on.
//
// Extended registers: 0x00..0x1F. With the index outside that range a read of
// 0x6C returns 0 and a write is ignored, as on a chip whose decoder does not
// answer those numbers.
//
// Power-on values (every register not named is 0x0000):
//   ext 0x01, 0x04, 0x07, 0x0A, 0x0C  band gains          0x0000
//   ext 0x10  equaliser control                           0x00E0
//             (master bit 15 and band bits 0..4 clear; bits 7..5 set, so a
//             read-modify-write that loses them shows in the dump)
//   ext 0x12  output volume                               0x2A05
//             (step bits 2..0 = 5, unlike the program's default step 1;
//             bits 13, 11 and 9 set above them so that keeping bits 15..3 shows)
//   direct 0x6A (index)                                   0x0000
#pragma once

#include <cstdint>
#include <optional>

namespace handheld::hardware {

constexpr std::uint32_t kCodecBusAddress = 0x30;
constexpr std::uint8_t kRegExtIndex = 0x6A;
constexpr std::uint8_t kRegExtData = 0x6C;
constexpr std::uint16_t kExtRegisterCount = 0x20;

// Plain data, so that it can lie in shared memory.
struct CodecRegisters {
    std::uint16_t direct[256];
    std::uint16_t ext[kExtRegisterCount];
};

// The name of an extended register in the chip's register map
// ("eq-control"), or null for one that holds nothing named.
const char* ExtRegisterName(std::uint16_t ext);

// The band-gain registers (0x01, 0x04, 0x07, 0x0A, 0x0C) hold a gain as a
// signed 16-bit fixed-point number with 13 fraction bits: 0x2000 is +1.0,
// 0xC000 is -2.0, 0x8000 -4.0. The gain that `value` codes in register
// `ext`, or nothing for a register that holds no gain.
std::optional<double> ExtRegisterGain(std::uint16_t ext, std::uint16_t value);

// Puts every register at its power-on value.
void PowerOn(CodecRegisters& registers);
std::uint16_t PowerOnExtValue(std::uint16_t ext);

void WriteRegister(CodecRegisters& registers, std::uint8_t reg, std::uint16_t value);
std::uint16_t ReadRegister(const CodecRegisters& registers, std::uint8_t reg);

// Direct access to one extended register, not through the index; out of range
// reads 0 and ignores the write.
std::uint16_t ReadExt(const CodecRegisters& registers, std::uint16_t ext);
void WriteExt(CodecRegisters& registers, std::uint16_t ext, std::uint16_t value);

} // namespace handheld::hardware
