// The Windows build's soft-key bar (menu_bar.cpp), as the rest of the layer
// sees it.
#pragma once

#include <windows.h>

namespace handheld::desktop {

// The bars `owner` owns are hidden and shown with it, as the device's shell
// keeps a window's soft-key bar: the desktop leaves a popup a hidden owner
// owns on the screen, and activates it in its owner's place.
void ShowBarsWith(HWND owner, bool shown);

} // namespace handheld::desktop
