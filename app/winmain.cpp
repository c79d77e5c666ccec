/*
 * The equaliser's entry: hand over to a running copy, or open the codec
 * bus, start the power watcher, load the settings, run the control panel,
 * then save the settings, stop the watcher and close the bus.
 */
#include <windows.h>
#include <commctrl.h>

#include "app/app_state.h"
#include "codec/codec_bus.h"
#include "power/power_watcher.h"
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

/* The watcher gets 5 seconds to end. One still busy after that keeps its
   stop event and thread object open: the process ends right after, and takes
   them with it, so the watcher never meets a closed handle. The bus it may
   still be using refuses transfers once closed. */
static void StopPowerWatcher(HANDLE watcher) {
    EventModify(AppState.StopEvent, EVENT_SET);
    if (WaitForSingleObject(watcher, 5000) == WAIT_OBJECT_0) {
        CloseHandle(watcher);
        CloseHandle(AppState.StopEvent);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    HANDLE watcher;

    if (ShowRunningCopy())
        return 0;
    if (!OpenCodecBus()) {
        MessageBoxW(NULL, L"Can't init EQ system", L"Error", MB_TOPMOST | MB_ICONERROR);
        return 0;
    }
    AppState.Instance = instance;
    InitCommonControls();
    /* Created before the watcher starts, which reads it once. */
    AppState.StopEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    watcher = CreateThread(NULL, 0, PowerWatcherThread, NULL, 0, NULL);

    /* The watcher already runs: Enabled is loaded first, so a resume handled
       meanwhile applies the defaults of what is not loaded yet. */
    LoadSettings();
    RunControlPanel(instance);
    SaveSettings();

    StopPowerWatcher(watcher);
    CloseCodecBus();
    return 0;
}
