/*
 * codec_bus.h: the codec chip on the device's I2C bus.
 *
 * CodecBus owns the bus device "I2C0:" and offers two layers: single
 * transfers of a 16-bit codec register, and the codec's extended registers,
 * reached through an index register and a data register. Register values
 * travel most significant byte first.
 *
 * A bus unit (one ReadExtRegister, WriteExtRegister or ModifyExtRegister)
 * runs whole with respect to other threads, since they share the index
 * register; CloseCodecBus never falls inside a unit, and no transfer reaches
 * the driver after it.
 */
#ifndef CODEC_BUS_H
#define CODEC_BUS_H

#include <windows.h>

#define CODEC_I2C_ADDRESS 0x30 /* the codec's address on the bus */
#define REG_EXT_INDEX 0x6A     /* selects an extended register */
#define REG_EXT_DATA 0x6C      /* reads or writes the selected extended register */

#define IOCTL_BUS_READ 0x00040000
#define IOCTL_BUS_WRITE 0x00040004

/* One register transfer, as the bus driver takes it: 20 bytes on the
   device, where pointers are 32 bits wide. */
struct BusTransfer {
    DWORD Address;   /* always CODEC_I2C_ADDRESS */
    DWORD* Register; /* the register number, zero-extended into 32 bits */
    BYTE* Data;      /* two bytes, most significant first */
    DWORD Length;    /* always 2 */
    DWORD Reserved;  /* always 0 */
};

/* Opens "I2C0:"; false when the device cannot be opened. Called once, before
   any second thread exists. */
BOOL OpenCodecBus();
/* Closes the device once any bus unit in progress has ended. */
void CloseCodecBus();

/* One read transfer. A failed read yields 0. */
WORD ReadCodecRegister(BYTE codecRegister);
/* One write transfer of the low 16 bits of value; the driver's result. */
BOOL WriteCodecRegister(BYTE codecRegister, DWORD value);

WORD ReadExtRegister(WORD ext);
void WriteExtRegister(WORD ext, DWORD value);
/* Read-modify-write as one bus unit: new = (old & keep) | set. */
void ModifyExtRegister(WORD ext, WORD keep, WORD set);

#endif /* CODEC_BUS_H */
