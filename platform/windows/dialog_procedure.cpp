// DialogBoxIndirectParamW with the device's kind of dialog procedure, which
// returns BOOL where the desktop's returns INT_PTR (desktop_device.h). The
// desktop's dialog manager runs the dialog with a procedure of its own kind
// that calls the program's and widens its answer; everything else is the
// desktop's own.
//
// The program's procedure is kept as a property of the dialog from its first
// message on; until then (the dialog is being made, on this thread) it is the
// one this thread's call was given.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

namespace {

const wchar_t kProcedureProperty[] = L"HandheldDialogProcedure";

thread_local HandheldDialogProc dialogBeingMade = nullptr;

INT_PTR CALLBACK DesktopDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HandheldDialogProc procedure =
        reinterpret_cast<HandheldDialogProc>(GetPropW(window, kProcedureProperty));
    if (!procedure && dialogBeingMade) {
        procedure = dialogBeingMade;
        SetPropW(window, kProcedureProperty, reinterpret_cast<HANDLE>(procedure));
    }
    INT_PTR answer = procedure ? procedure(window, message, wParam, lParam) : FALSE;
    if (message == WM_NCDESTROY)
        RemovePropW(window, kProcedureProperty);
    return answer;
}

} // namespace

extern "C" INT_PTR WINAPI HandheldDialogBoxIndirectParamW(HINSTANCE instance,
                                                          LPCDLGTEMPLATEW dialogTemplate,
                                                          HWND owner, HandheldDialogProc dialogProc,
                                                          LPARAM initParam) {
    HandheldDialogProc outer = dialogBeingMade;
    dialogBeingMade = dialogProc;
    INT_PTR result =
        DialogBoxIndirectParamW(instance, dialogTemplate, owner, DesktopDialogProc, initParam);
    dialogBeingMade = outer;
    return result;
}
