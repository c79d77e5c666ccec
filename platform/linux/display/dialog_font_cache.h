// The dialog font as a display driver last found it on this machine, kept in
// the user's cache folder (dialog-font.cache, see MachineCacheFolder) so that a
// later start, on this device or a new one, lays its dialogs out in the same
// base units without loading the driver or asking the font configuration
// again: the face comes from the machine's fonts, not from the device.
//
// A remembered face is used only while finding the font would still give it:
// the record must be of this format, measured at the size and resolution gwes
// asks for (8 points at 96 dpi), with base units such a font can have and a
// face index FreeType opens a face by (a record damaged or written by hand
// may hold anything), every file it depended on -- the font file itself, and
// the font configuration's folders, which installing, removing or
// configuring fonts rewrites -- must still be as it was (its size, inode,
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

#include "display/display_driver.h"

#include <filesystem>
#include <optional>

namespace handheld::display {

// The record's place for this user; nothing when there is no cache folder to
// be had or it is not to be trusted: the font is then measured on every start.
std::optional<std::filesystem::path> DialogFontCacheFile();

// The face the record remembers, when it is there, readable as the device's
// files are (base/device_directory.h) and not stale.
std::optional<DialogFontFace> ReadDialogFontCache(const std::filesystem::path& file);

// Remembers `face` with what its files and variables are now. False when it
// cannot be written (a read-only or full disk): the next start then finds
// the font again.
bool WriteDialogFontCache(const std::filesystem::path& file, const DialogFontFace& face);

} // namespace handheld::display
