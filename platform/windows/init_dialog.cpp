// SHInitDialog: a dialog sized to the screen's work area, between the title
// bar and the soft-key bar (or down to the screen's bottom without a bar).
// The desktop has no input panel, so lowering it changes nothing.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "screen_layout.h"

extern "C" BOOL WINAPI SHInitDialog(PSHINITDLGINFO info) {
    if (!info || !IsWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(info->dwMask & SHIDIM_FLAGS))
        return TRUE;
    DWORD sizing = SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR;
    if (info->dwFlags & sizing) {
        RECT area = handheld::desktop::WorkArea();
        if (info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR)
            area.bottom = handheld::desktop::kScreenHeight;
        SetWindowPos(info->hDlg, NULL, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}
