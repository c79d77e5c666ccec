// SHInitDialog: a dialog sized to the screen, between the title bar and the
// soft-key bar (or down to the bottom when it has no bar). There is no input
// panel on the handheld, so lowering it changes nothing.
#include "gwes/screen.h"
#include "gwes/window_table.h"

#include <aygshell.h>

using namespace handheld::gwes;

BOOL WINAPI SHInitDialog(PSHINITDLGINFO info) {
    if (!info || !IsWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(info->dwMask & SHIDIM_FLAGS))
        return TRUE;
    DWORD sizing = SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR;
    if (info->dwFlags & sizing) {
        RECT area = WorkArea();
        if (info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR)
            area.bottom = kScreenHeight;
        UpdateWindow(info->hDlg, [&](WindowState& s) { s.rect = area; });
    }
    return TRUE;
}
