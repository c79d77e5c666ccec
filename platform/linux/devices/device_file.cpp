// CreateFileW and DeviceIoControl. The handheld's file system holds only
// stream devices, so every other name is a file that is not there.
#include "devices/device_file.h"

#include <memory>
#include <utility>

using handheld::devices::DeviceFile;

// The name alone decides which driver is asked; of the other arguments only access and sharing
// reach it.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const handheld::devices::StreamDriver* driver = handheld::devices::FindStreamDriver(fileName);
    if (!driver) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::unique_ptr<handheld::devices::StreamContext> context =
        driver->open(desiredAccess, shareMode);
    // The last error is left as the driver's open set it, as OpenI2cBus does before returning
    // null.
    if (!context)
        return INVALID_HANDLE_VALUE;
    return handheld::kernel::InsertHandle(std::make_shared<DeviceFile>(std::move(context)));
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED) {
    // This reference is held until the call returns, so closing the handle on another thread
    // meanwhile cannot destroy the context in use.
    std::shared_ptr<DeviceFile> file = handheld::kernel::LookupHandleAs<DeviceFile>(device);
    if (!file)
        return FALSE;
    // The driver's own result and last error go back to the caller unchanged.
    return file->Context().IoControl(ioControlCode, inBuffer, inBufferSize, outBuffer,
                                     outBufferSize, bytesReturned);
}
