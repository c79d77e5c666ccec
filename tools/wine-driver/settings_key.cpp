/*
 * Puts the settings' key of a device into a given state and reads it back, through the Windows
 * registry. Both ways build the path with SettingsKey, so they meet at the same key. Writing
 * deletes the key before making it anew, so that no earlier value survives; reading returns the
 * values sorted by name.
 */
#include "settings_key.h"

#include "wide_text.h"

#include "platform/windows/device_registry.h"

#include <windows.h>

#include <algorithm>

namespace handheld::wine_driver {

namespace {

// The settings' key, under the device's HKEY_LOCAL_MACHINE.
std::wstring SettingsKey(const std::wstring& device) {
    return desktop::DeviceMachineKey(device) + L"\\Software\\Orvane\\EQUALISER";
}

std::string Refused(const char* what, LONG error) {
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

} // namespace

// On false, `why` holds the reason, and the key may already be gone or hold only the values set so
// far.
bool WriteSettingsKey(const std::wstring& device, const comparison::RegistryKey& key,
                      std::string& why) {
    const std::wstring path = SettingsKey(device);
    LONG deleted = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    // A key that was not there is as good as deleted.
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
        why = Refused("the settings' key cannot be taken away", deleted);
        return false;
    }
    if (!key.present)
        return true;
    HKEY handle;
    LONG made = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                                &handle, NULL);
    if (made != ERROR_SUCCESS) {
        why = Refused("the settings' key cannot be made", made);
        return false;
    }
    for (const comparison::RegistryValue& value : key.values) {
        // The bytes go in as they are, so text must already carry its terminating null.
        LONG set = RegSetValueExW(handle, Utf8ToWide(value.name).c_str(), 0, value.type,
                                  value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
        if (set != ERROR_SUCCESS) {
            why = Refused("a value cannot be set", set);
            RegCloseKey(handle);
            return false;
        }
    }
    RegCloseKey(handle);
    return true;
}

comparison::RegistryKey ReadSettingsKey(const std::wstring& device) {
    comparison::RegistryKey key;
    HKEY handle;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey(device).c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS)
        return key;
    key.present = true;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Set anew on each turn, because RegEnumValueW overwrites both lengths: the name's comes
        // back without the null, the data's as the bytes used.
        DWORD nameLength = sizeof name / sizeof name[0];
        BYTE data[4096];
        DWORD size = sizeof data, type = 0;
        if (RegEnumValueW(handle, index, name, &nameLength, NULL, &type, data, &size) !=
            ERROR_SUCCESS)
            break;
        key.values.push_back(
            comparison::RegistryValue{WideToUtf8(std::wstring(name, nameLength)), type,
                                      std::vector<std::uint8_t>(data, data + size)});
    }
    RegCloseKey(handle);
    // RegistryKey compares values in order, so a fixed order is needed: B and A written in that
    // order read back as A, B.
    std::sort(key.values.begin(), key.values.end(),
              [](const comparison::RegistryValue& a, const comparison::RegistryValue& b) {
                  return a.name < b.name;
              });
    return key;
}

} // namespace handheld::wine_driver
