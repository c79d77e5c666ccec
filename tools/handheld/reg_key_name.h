// A registry key named on the handheld command line as regedit names it: the
// root first, then the names below it, separated by backslashes
// ("HKLM\Software\Orvane\EQUALISER"). The roots are those of the device's
// registry, each by its name or its short form, in any case:
// HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU), HKEY_CLASSES_ROOT
// (HKCR), HKEY_USERS (HKU).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace handheld::tool {

struct RegKeyName {
    HKEY root;         // the root's predefined handle
    std::wstring sub;  // the path below it, empty for the root itself
    std::wstring path; // the whole path, the root's full name first
};

// Throws UsageError for a root the registry does not have, or a path it
// cannot hold (an empty name, a name over 255 characters, one more than 512
// levels deep, a line break). Backslashes at the end are let go.
RegKeyName ParseRegKeyName(const std::string& text);

// The roots' full names, "HKEY_CLASSES_ROOT" first.
std::vector<std::wstring> RegRootNames();

} // namespace handheld::tool
