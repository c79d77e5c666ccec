// The handheld's screen as the Windows build lays the program out on the
// desktop: 240 x 320 pixels from the desktop's top left corner, the title
// bar's 26 pixels at the top (the dialog's own caption takes its place
// here), the soft-key bar's 26 at the bottom, and the work area between, as
// on the handheld (gwes/screen.h).
#pragma once

#include <windows.h>

namespace handheld::desktop {

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
constexpr int kTitleBarHeight = 26;
constexpr int kMenuBarHeight = 26;

inline RECT WorkArea() {
    return RECT{0, kTitleBarHeight, kScreenWidth, kScreenHeight - kMenuBarHeight};
}

inline RECT MenuBarArea() {
    return RECT{0, kScreenHeight - kMenuBarHeight, kScreenWidth, kScreenHeight};
}

} // namespace handheld::desktop
