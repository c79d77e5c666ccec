// Where a device's registry is in the Wine prefix's: every device under one
// prefix would otherwise share HKEY_LOCAL_MACHINE, and a set-up of one
// device's settings would take away another's. The program's
// HKEY_LOCAL_MACHINE is a key of the prefix's named after the device, which
// the layer opens in its place and the Wine driver sets up and reads.
#pragma once

#include <string>

namespace handheld::desktop {

// The key, under the prefix's HKEY_LOCAL_MACHINE, that is the device's
// HKEY_LOCAL_MACHINE; `device` is a name Device::Open takes.
std::wstring DeviceMachineKey(const std::wstring& device);

} // namespace handheld::desktop
