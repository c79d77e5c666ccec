// DialogBoxIndirectParamW with the device's kind of dialog procedure, which
// returns BOOL where the desktop's returns INT_PTR (desktop_device.h). The
// desktop's dialog manager runs the dialog with a procedure of its own kind
// that calls the program's and widens its answer; everything else is the
// desktop's own.
//
// The program's procedure is kept as a property of the dialog from its first
// message on; until then (the dialog is being made, on this thread) it is the
// one this thread's call was given. What it receives goes in the device's
// journal (journal.h); its soft-key bar is hidden and shown with it. A
// driver's input marker (input_marker.h) is noted in the device and goes no
// further: it is the driver's, not the program's.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"
#include "input_marker.h"
#include "journal.h"
#include "menu_bar.h"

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
    if (message == handheld::desktop::InputMarkerMessage()) {
        if (handheld::desktop::Device* device = handheld::desktop::Device::Current())
            device->NoteMarkerReached(static_cast<std::uint32_t>(wParam));
        return TRUE;
    }
    if (procedure)
        handheld::desktop::JournalMessage(window, message, wParam, lParam);
    INT_PTR answer = procedure ? procedure(window, message, wParam, lParam) : FALSE;
    if (procedure && message == WM_INITDIALOG)
        handheld::desktop::JournalLayout(window);
    // However the dialog is shown or hidden (EndDialog hides it without
    // WM_SHOWWINDOW), its bars go with it before another window is
    // activated in its place.
    if (message == WM_WINDOWPOSCHANGING) {
        UINT flags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
        if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
            handheld::desktop::ShowBarsWith(window, (flags & SWP_SHOWWINDOW) != 0);
    }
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
