// RegOpenKeyExW and RegCreateKeyExW with the device's access rights. The
// device's registry has none: the program passes 0 for them, as the CE
// reference asks, and may then read and write the key. The desktop's gives
// a key opened with 0 no access, so that every query and change of it
// fails; here 0 asks for what the device gives, everything, and any other
// mask goes to advapi32 as it came.
//
// A key opened from HKEY_LOCAL_MACHINE is opened from the device's
// (device_registry.h), so that each device under one Wine prefix keeps its
// own settings; a key opened from any other is as the program gave it.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"
#include "device_registry.h"

#include <string>

namespace {

// The path under the prefix's HKEY_LOCAL_MACHINE of `subKey` under the
// device's; false when the device cannot be had.
bool DevicePath(LPCWSTR subKey, std::wstring& path) {
    if (!handheld::desktop::Device::Current())
        return false;
    path = handheld::desktop::DeviceMachineKey(handheld::desktop::Device::NameInEnvironment());
    if (subKey && *subKey)
        path += std::wstring(L"\\") + subKey;
    return true;
}

REGSAM DeviceAccess(REGSAM samDesired) {
    return samDesired == 0 ? KEY_ALL_ACCESS : samDesired;
}

} // namespace

extern "C" {

LONG WINAPI HandheldRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired,
                                  PHKEY result) {
    std::wstring path;
    if (key == HKEY_LOCAL_MACHINE) {
        if (!DevicePath(subKey, path))
            return ERROR_GEN_FAILURE;
        subKey = path.c_str();
    }
    return RegOpenKeyExW(key, subKey, options, DeviceAccess(samDesired), result);
}

LONG WINAPI HandheldRegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                                    DWORD options, REGSAM samDesired,
                                    LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                                    LPDWORD disposition) {
    std::wstring path;
    if (key == HKEY_LOCAL_MACHINE) {
        if (!DevicePath(subKey, path))
            return ERROR_GEN_FAILURE;
        subKey = path.c_str();
    }
    return RegCreateKeyExW(key, subKey, reserved, className, options, DeviceAccess(samDesired),
                           securityAttributes, result, disposition);
}

} // extern "C"
