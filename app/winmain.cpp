/*
 * The equaliser's entry: hand over to a running copy, or open the codec
 * bus, load the settings, run the control panel, save the settings and
 * close the bus.
 */
#include <windows.h>
#include <commctrl.h>

#include "app/app_state.h"
#include "codec/codec_bus.h"
#include "settings/settings.h"
#include "ui/equaliser_dialog.h"
#include "ui/resources/resource.h"

/* A copy whose dialog exists (shown or hidden) is brought to the front. */
static BOOL ShowRunningCopy() {
    HWND running = FindWindowW(L"Dialog", EQUALISER_TITLE);
    if (!running)
        return FALSE;
    ShowWindow(running, SW_SHOW);
    SetForegroundWindow(running);
    return TRUE;
}

static void RunControlPanel(HINSTANCE instance) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDD_EQUALISER), RT_DIALOG);
    HGLOBAL dialogTemplate = LoadResource(instance, found);
    DialogBoxIndirectParamW(instance, (LPCDLGTEMPLATEW)dialogTemplate, NULL, EqualiserDialogProc,
                            0);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    if (ShowRunningCopy())
        return 0;
    if (!OpenCodecBus()) {
        MessageBoxW(NULL, L"Can't init EQ system", L"Error", MB_TOPMOST | MB_ICONERROR);
        return 0;
    }
    AppState.Instance = instance;
    InitCommonControls();

    LoadSettings();
    RunControlPanel(instance);
    SaveSettings();

    CloseCodecBus();
    return 0;
}
