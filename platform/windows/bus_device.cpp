// The bus device "I2C0:" of the Windows build: CreateFileW, DeviceIoControl
// and CloseHandle as the program calls them (renamed to these by
// desktop_device.h). "I2C0:" opens the simulated device's bus; every other
// name, handle and control goes on to kernel32 as it came.
//
// A request on the bus is checked, read and answered by the handheld's own
// rule (hardware/bus_request.h: the record, the control codes, the byte
// order and the results), on the simulated device's chip; bytesReturned is
// always set to 0, and a request fails with ERROR_GEN_FAILURE when the
// simulated device cannot be had. Opening fails with ERROR_FILE_NOT_FOUND
// while the bus is switched off, as a device that is not there, and with
// ERROR_GEN_FAILURE when the simulated device cannot be had.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"
#include "hardware/bus_request.h"

#include <cwctype>
#include <set>

namespace {

using handheld::desktop::Device;
using handheld::desktop::TransferResult;
using handheld::hardware::BusRequest;
using handheld::hardware::FinishBusRequest;
using handheld::hardware::ReadBusRequest;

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
    BusRequest request;
    if (DWORD error = ReadBusRequest(code, in, inSize, request))
        return Fail(error);
    Device* device = Device::Current();
    if (!device)
        return Fail(ERROR_GEN_FAILURE);
    TransferResult result =
        device->Transfer(request.direction, request.busAddress, request.reg, request.value);
    if (DWORD error = FinishBusRequest(request, result))
        return Fail(error);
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
