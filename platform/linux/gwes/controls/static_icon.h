// Statics that show an icon (the SS_ICON type) rather than text: the
// system's own icons, which a message box shows beside its text for the
// icon its type asks for. Which icon a static shows is kept with the
// static, for the display to draw.
#pragma once

#include <windows.h>

namespace handheld::gwes {

// The style type of a static that shows an icon (SS_ICON).
constexpr DWORD kIconStatic = 0x03;
// The bits of a static's style that hold its type (SS_TYPEMASK).
constexpr DWORD kStaticTypeMask = 0x1F;

enum class SystemIcon { None, Error };

// False when the window does not exist.
bool SetStaticIcon(HWND window, SystemIcon icon);
SystemIcon StaticIconOf(HWND window);

} // namespace handheld::gwes
