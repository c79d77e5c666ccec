// The dialog manager inside gwes: what the dialog class keeps per dialog,
// and the modal loop that DialogBoxIndirectParamW and MessageBoxW share.
#pragma once

#include "gwes/window_table.h"

namespace handheld::gwes {

struct DialogState : WindowExtra {
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    HWND savedFocus = NULL; // the control that had the focus when the dialog was last deactivated
};

// Makes `window` (of class "Dialog") a dialog run by `proc`.
void AttachDialogProcedure(HWND window, DLGPROC proc);

// Sends WM_INITDIALOG, sets the focus as the dialog asks, shows the dialog
// and runs its messages until EndDialog; then destroys it and returns the
// result EndDialog gave.
INT_PTR RunModalDialog(HWND dialog, HWND owner, LPARAM initParam);

} // namespace handheld::gwes
