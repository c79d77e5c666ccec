// The bus device "I2C0:" of the Windows build: CreateFileW, DeviceIoControl
// and CloseHandle as the program calls them (renamed to these by
// desktop_device.h). "I2C0:" opens the simulated device's bus; every other
// name, handle and control goes on to kernel32 as it came.
//
// The bus driver takes the handheld's request record and gives the
// handheld's results (devices/i2c_bus_driver.h): one DeviceIoControl, one
// transfer of one 16-bit register, the record's pointers native:
//   DWORD address; DWORD* registerNumber; BYTE* data; DWORD length; DWORD reserved
//   TRUE                        done; a read has filled data[0..1], high byte first
//   ERROR_NOT_SUPPORTED         a control code other than read and write
//   ERROR_INVALID_PARAMETER     not the record's size, length not 2, a null pointer
//   ERROR_IO_DEVICE             nothing acknowledged the address (another address,
//                               or the chip without power)
//   ERROR_DEVICE_NOT_CONNECTED  the bus has been switched off since the open
//   ERROR_GEN_FAILURE           the chip's fault mode refused it
// Opening fails with ERROR_FILE_NOT_FOUND while the bus is switched off, as
// a device that is not there, and with ERROR_GEN_FAILURE when the simulated
// device cannot be had.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"

#include <cstring>
#include <cwctype>
#include <set>

namespace {

using handheld::desktop::Device;
using handheld::desktop::TransferResult;
using handheld::hardware::Direction;

constexpr DWORD kIoctlBusRead = 0x00040000;
constexpr DWORD kIoctlBusWrite = 0x00040004;

struct TransferRecord {
    DWORD address;
    DWORD* registerNumber;
    BYTE* data;
    DWORD length;
    DWORD reserved;
};

// The open bus handles: each a handle of an unnamed event of kernel32's, so
// that it is a true handle no other object has, and closes as one.
class BusHandles {
  public:
    BusHandles() { InitializeCriticalSection(&lock_); }
    void Add(HANDLE handle) {
        EnterCriticalSection(&lock_);
        handles_.insert(handle);
        LeaveCriticalSection(&lock_);
    }
    bool Contains(HANDLE handle) {
        EnterCriticalSection(&lock_);
        bool found = handles_.count(handle) != 0;
        LeaveCriticalSection(&lock_);
        return found;
    }
    bool Remove(HANDLE handle) {
        EnterCriticalSection(&lock_);
        bool found = handles_.erase(handle) != 0;
        LeaveCriticalSection(&lock_);
        return found;
    }

  private:
    CRITICAL_SECTION lock_;
    std::set<HANDLE> handles_;
};

BusHandles& OpenBuses() {
    static BusHandles* buses = new BusHandles; // used until the process's last call
    return *buses;
}

bool IsBusName(LPCWSTR name) {
    const wchar_t bus[] = L"i2c0:";
    if (!name)
        return false;
    for (size_t i = 0; i < sizeof bus / sizeof bus[0]; ++i)
        if (std::towlower(name[i]) != bus[i])
            return false;
    return true;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL BusIoControl(DWORD code, const void* in, DWORD inSize, LPDWORD bytesReturned) {
    if (bytesReturned)
        *bytesReturned = 0;
    if (code != kIoctlBusRead && code != kIoctlBusWrite)
        return Fail(ERROR_NOT_SUPPORTED);
    if (!in || inSize != sizeof(TransferRecord))
        return Fail(ERROR_INVALID_PARAMETER);
    TransferRecord record;
    std::memcpy(&record, in, sizeof record);
    if (record.length != 2 || !record.registerNumber || !record.data)
        return Fail(ERROR_INVALID_PARAMETER);
    Device* device = Device::Current();
    if (!device)
        return Fail(ERROR_GEN_FAILURE);
    std::uint8_t reg;
    std::memcpy(&reg, record.registerNumber, 1);
    Direction direction = code == kIoctlBusWrite ? Direction::Write : Direction::Read;
    std::uint16_t value = 0;
    if (direction == Direction::Write)
        value = static_cast<std::uint16_t>(record.data[0] << 8 | record.data[1]);
    switch (device->Transfer(direction, record.address, reg, value)) {
    case TransferResult::NoAcknowledge:
        return Fail(ERROR_IO_DEVICE);
    case TransferResult::BusOff:
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    case TransferResult::Refused:
        return Fail(ERROR_GEN_FAILURE);
    case TransferResult::Done:
        break;
    }
    if (direction == Direction::Read) {
        record.data[0] = static_cast<BYTE>(value >> 8);
        record.data[1] = static_cast<BYTE>(value & 0xFF);
    }
    return TRUE;
}

} // namespace

extern "C" {

HANDLE WINAPI HandheldCreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                  LPSECURITY_ATTRIBUTES securityAttributes,
                                  DWORD creationDisposition, DWORD flagsAndAttributes,
                                  HANDLE templateFile) {
    if (!IsBusName(fileName))
        return CreateFileW(fileName, desiredAccess, shareMode, securityAttributes,
                           creationDisposition, flagsAndAttributes, templateFile);
    Device* device = Device::Current();
    if (!device) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    if (!device->BusPresent()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!handle)
        return INVALID_HANDLE_VALUE;
    OpenBuses().Add(handle);
    return handle;
}

BOOL WINAPI HandheldDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                    DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                    LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    if (!OpenBuses().Contains(device))
        return DeviceIoControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer,
                               outBufferSize, bytesReturned, overlapped);
    return BusIoControl(ioControlCode, inBuffer, inBufferSize, bytesReturned);
}

BOOL WINAPI HandheldCloseHandle(HANDLE object) {
    OpenBuses().Remove(object);
    return CloseHandle(object);
}

} // extern "C"
