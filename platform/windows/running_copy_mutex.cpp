// CreateMutexW with the name made the device's. The program's running-copy
// mutex says that a panel runs on this device; under one Wine prefix the
// desktop's name would be every device's, and a start on one device would
// find the panel of another and end. An unnamed mutex goes to kernel32 as
// it came; a named one fails with ERROR_GEN_FAILURE when the device cannot
// be had.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"

#include <string>

extern "C" HANDLE WINAPI HandheldCreateMutexW(LPSECURITY_ATTRIBUTES securityAttributes,
                                              BOOL initialOwner, LPCWSTR name) {
    if (!name)
        return CreateMutexW(securityAttributes, initialOwner, name);
    if (!handheld::desktop::Device::Current()) {
        SetLastError(ERROR_GEN_FAILURE);
        return NULL;
    }
    const std::wstring named = L"Local\\HandheldDevice." +
                               handheld::desktop::Device::NameInEnvironment() + L".mutex." + name;
    return CreateMutexW(securityAttributes, initialOwner, named.c_str());
}
