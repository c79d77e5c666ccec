/*
 * Joins the device's name into a key path; opens and creates nothing.
 */
#include "device_registry.h"

namespace handheld::desktop {

std::wstring DeviceMachineKey(const std::wstring& device) {
    return L"Software\\Handheld\\Devices\\" + device + L"\\HKEY_LOCAL_MACHINE";
}

} // namespace handheld::desktop
