// The dialog font as a display driver last found it on this device, kept in
// the device directory (dialog-font.cache) so that a later start lays its
// dialogs out in the same base units without loading the driver or asking
// the font configuration again.
//
// A remembered face is used only while finding the font would still give it:
// the record must be of this format, measured at the size and resolution gwes
// asks for (8 points at 96 dpi), every file it depended on -- the font file
// itself, and the font configuration's folders, which installing, removing
// or configuring fonts rewrites -- must still be as it was (its size, inode,
// modification and change times, or still missing), and every environment
// variable the finding read must have the value it had. Anything else makes
// it stale: it is not used, the driver finds the font anew and the record is
// replaced. A font added by hand without updating the font configuration's
// caches (fc-cache) is therefore not seen until they are updated or the
// record is removed.
//
// The record is written whole under a new name and renamed into place, so a
// reader sees the old one or the new one; it is not synced to disk: one that
// a crash left short is not used, and is written again.
#pragma once

#include "gwes/display_driver.h"

#include <filesystem>
#include <optional>

namespace handheld::gwes {

// The record's place on this process's device; nothing when the device
// cannot be used (the program has already said why).
std::optional<std::filesystem::path> DialogFontCacheFile();

// The face the record remembers, when it is there, readable as the device's
// files are (base/device_directory.h) and not stale.
std::optional<DialogFontFace> ReadDialogFontCache(const std::filesystem::path& file);

// Remembers `face` with what its files and variables are now. False when it
// cannot be written (a read-only or full disk): the next start then finds
// the font again.
bool WriteDialogFontCache(const std::filesystem::path& file, const DialogFontFace& face);

} // namespace handheld::gwes
