// RegOpenKeyExW and RegCreateKeyExW with the device's access rights. The
// device's registry has none: the program passes 0 for them, as the CE
// reference asks, and may then read and write the key. The desktop's gives
// a key opened with 0 no access, so that every query and change of it
// fails; here 0 asks for what the device gives, everything, and any other
// mask goes to advapi32 as it came.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

namespace {

REGSAM DeviceAccess(REGSAM samDesired) {
    return samDesired == 0 ? KEY_ALL_ACCESS : samDesired;
}

} // namespace

extern "C" {

LONG WINAPI HandheldRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired,
                                  PHKEY result) {
    return RegOpenKeyExW(key, subKey, options, DeviceAccess(samDesired), result);
}

LONG WINAPI HandheldRegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                                    DWORD options, REGSAM samDesired,
                                    LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                                    LPDWORD disposition) {
    return RegCreateKeyExW(key, subKey, reserved, className, options, DeviceAccess(samDesired),
                           securityAttributes, result, disposition);
}

} // extern "C"
