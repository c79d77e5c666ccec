// The dialog manager inside gwes: what the dialog class keeps per dialog,
// and the modal loop that DialogBoxIndirectParamW and MessageBoxW share.
#pragma once

#include "gwes/window_table.h"

namespace handheld::gwes {

struct DialogState : WindowExtra {
    DLGPROC proc = nullptr; // the dialog procedure, which sees each message first
    bool ended = false;     // EndDialog was called: the modal loop returns
    INT_PTR result = 0;     // what EndDialog gave
    // The control that had the focus when the dialog was last hidden or
    // deactivated; activation gives it the focus back.
    HWND savedFocus = NULL;
};

// Makes `window` (of class "Dialog") a dialog run by `proc`.
void AttachDialogProcedure(HWND window, DLGPROC proc);

// Sends WM_INITDIALOG, sets the focus as the dialog asks, shows the dialog
// and runs its messages until EndDialog; then destroys it and returns the
// result EndDialog gave.
INT_PTR RunModalDialog(HWND dialog, HWND owner, LPARAM initParam);

} // namespace handheld::gwes
