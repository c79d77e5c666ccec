#include "codec/codec_bus.h"

static HANDLE BusDevice = INVALID_HANDLE_VALUE;
/* One lock per bus unit. It is never deleted: after the shutdown wait the
   power watcher may still be on its way into a unit, and must find the bus
   closed rather than the lock gone. */
static CRITICAL_SECTION BusLock;
static BOOL BusLockReady = FALSE;
static BOOL BusClosed = FALSE;

/* The single place where a transfer reaches the driver. Caller holds
   BusLock. */
static BOOL Transfer(DWORD controlCode, BYTE codecRegister, BYTE data[2]) {
    DWORD registerNumber;
    DWORD bytesReturned;
    struct BusTransfer transfer;

    if (BusClosed || BusDevice == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    registerNumber = codecRegister;
    transfer.Address = CODEC_I2C_ADDRESS;
    transfer.Register = &registerNumber;
    transfer.Data = data;
    transfer.Length = 2;
    transfer.Reserved = 0;
    return DeviceIoControl(BusDevice, controlCode, &transfer, sizeof(transfer), NULL, 0,
                           &bytesReturned, NULL);
}

static BOOL ReadTransfer(BYTE codecRegister, WORD* value) {
    /* Cleared so that a failed read yields 0, not whatever the stack held. */
    BYTE data[2] = {0, 0};
    BOOL ok = Transfer(IOCTL_BUS_READ, codecRegister, data);
    *value = (WORD)((data[0] << 8) | data[1]);
    return ok;
}

static BOOL WriteTransfer(BYTE codecRegister, DWORD value) {
    BYTE data[2];
    data[0] = (BYTE)((value >> 8) & 0xFF);
    data[1] = (BYTE)(value & 0xFF);
    return Transfer(IOCTL_BUS_WRITE, codecRegister, data);
}

static void BeginBusUnit() {
    if (BusLockReady)
        EnterCriticalSection(&BusLock);
}

static void EndBusUnit() {
    if (BusLockReady)
        LeaveCriticalSection(&BusLock);
}

BOOL OpenCodecBus() {
    if (!BusLockReady) {
        InitializeCriticalSection(&BusLock);
        BusLockReady = TRUE;
    }
    BusDevice = CreateFileW(L"I2C0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, 0, NULL);
    BusClosed = FALSE;
    return BusDevice != INVALID_HANDLE_VALUE;
}

void CloseCodecBus() {
    BeginBusUnit();
    if (!BusClosed && BusDevice != INVALID_HANDLE_VALUE)
        CloseHandle(BusDevice);
    BusClosed = TRUE;
    EndBusUnit();
}

WORD ReadCodecRegister(BYTE codecRegister) {
    WORD value;
    BeginBusUnit();
    ReadTransfer(codecRegister, &value);
    EndBusUnit();
    return value;
}

BOOL WriteCodecRegister(BYTE codecRegister, DWORD value) {
    BOOL ok;
    BeginBusUnit();
    ok = WriteTransfer(codecRegister, value);
    EndBusUnit();
    return ok;
}

/* The data register reaches whichever register the index last named, so a
   data transfer follows only an index write that went through: after a
   failed one it would read or overwrite another register. */
WORD ReadExtRegister(WORD ext) {
    WORD value = 0;
    BeginBusUnit();
    if (WriteTransfer(REG_EXT_INDEX, ext))
        ReadTransfer(REG_EXT_DATA, &value);
    EndBusUnit();
    return value;
}

void WriteExtRegister(WORD ext, DWORD value) {
    BeginBusUnit();
    if (WriteTransfer(REG_EXT_INDEX, ext))
        WriteTransfer(REG_EXT_DATA, value);
    EndBusUnit();
}

void ModifyExtRegister(WORD ext, WORD keep, WORD set) {
    WORD old;
    BeginBusUnit();
    /* The old value is trusted only when both the index write and the read
       went through; a value built from anything else would overwrite the
       register with garbage, so then nothing is written back. */
    if (WriteTransfer(REG_EXT_INDEX, ext) && ReadTransfer(REG_EXT_DATA, &old)) {
        WriteTransfer(REG_EXT_INDEX, ext);
        WriteTransfer(REG_EXT_DATA, (WORD)((old & keep) | set));
    }
    EndBusUnit();
}
