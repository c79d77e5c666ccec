// The settings' key of one device of the Windows build's Wine prefix,
// HKEY_LOCAL_MACHINE\Software\Orvane\EQUALISER of the device's registry
// (platform/windows/device_registry.h), as the driver sets it up before a
// start and reads what the program saved, through advapi32 as any program
// would. Another device's key is left as it is.
#pragma once

#include "session_step.h"

namespace handheld::wine_driver {

// The key made to hold exactly `key`'s values, or taken away; false, with
// the reason in `why`, when the registry refuses.
bool WriteSettingsKey(const std::wstring& device, const comparison::RegistryKey& key,
                      std::string& why);

// The key as it is, its values by name in alphabetical order.
comparison::RegistryKey ReadSettingsKey(const std::wstring& device);

} // namespace handheld::wine_driver
