// The settings' key in the registry of the Windows build's Wine prefix,
// HKEY_LOCAL_MACHINE\Software\Orvane\EQUALISER, as the driver sets it up
// before a start and reads what the program saved, through advapi32 as any
// program would.
#pragma once

#include "session_step.h"

namespace handheld::wine_driver {

// The key made to hold exactly `key`'s values, or taken away; false, with
// the reason in `why`, when the registry refuses.
bool WriteSettingsKey(const comparison::RegistryKey& key, std::string& why);

// The key as it is, its values by name in alphabetical order.
comparison::RegistryKey ReadSettingsKey();

} // namespace handheld::wine_driver
