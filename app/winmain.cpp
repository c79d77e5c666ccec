/*
 * The equaliser's entry: hand over to a running copy, or open the codec
 * bus, start the power watcher, load the settings, run the control panel,
 * then save the settings, stop the watcher and close the bus.
 *
 * One copy runs at a time: each writes the codec and saves its settings at
 * exit, so a second panel would lose one of the two's changes. The running
 * copy owns a named mutex from its first step to its last; a start that
 * finds the name taken shows that copy's dialog instead.
 */
#include <windows.h>
#include <commctrl.h>

#include "app/app_state.h"
#include "codec/codec_bus.h"
#include "power/power_watcher.h"
#include "settings/settings.h"
#include "ui/equaliser_dialog.h"
#include "ui/resources/resource.h"

/* Held by the running copy. Taken before its dialog is looked for: starts
   at the same moment all find no dialog yet, but only one makes the name. */
#define RUNNING_COPY_NAME L"Zelto Equaliser running"

/* How long a start waits for the running copy's dialog, and how often it
   looks for it meanwhile. */
#define RUNNING_COPY_WAIT_MS 5000
#define RUNNING_COPY_LOOK_MS 50

/* A copy whose dialog exists (shown or hidden) is brought to the front. */
static BOOL ShowRunningCopy() {
    HWND running = FindWindowW(L"Dialog", EQUALISER_TITLE);
    if (!running)
        return FALSE;
    ShowWindow(running, SW_SHOW);
    SetForegroundWindow(running);
    return TRUE;
}

/* Another start holds the name: it is opening its dialog, runs with it
   shown or hidden, or is ending. Its dialog is shown as soon as it exists,
   and this start is to end (TRUE). A copy that ends meanwhile lets go of
   the name once it has saved its settings; this start then takes the name
   and goes on as the running copy (FALSE), which loads them: the user asked
   for a panel. A copy that holds the name for 5 seconds without a dialog
   shows only its "Error" box (the bus is gone) or is stuck; this start then
   ends without a panel (TRUE), since beside it it would only show the same
   box again, or later run a second panel. */
static BOOL HandOverToRunningCopy(HANDLE runningCopy) {
    /* Timed by the clock, not by the looks: a look at a copy that does not
       answer (one stopped, say) takes as long as the look-up waits. */
    DWORD started = GetTickCount();
    do {
        DWORD waited;
        if (ShowRunningCopy())
            return TRUE;
        waited = WaitForSingleObject(runningCopy, RUNNING_COPY_LOOK_MS);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
            return FALSE;
    } while (GetTickCount() - started < RUNNING_COPY_WAIT_MS);
    return TRUE;
}

/* The running copy's last step: another start may take over the name. */
static void LetGoOfRunningCopy(HANDLE runningCopy) {
    ReleaseMutex(runningCopy);
    CloseHandle(runningCopy);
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
    HANDLE runningCopy;
    HANDLE watcher;

    /* The first start makes the name and owns it; the others open it. */
    runningCopy = CreateMutexW(NULL, TRUE, RUNNING_COPY_NAME);
    if (GetLastError() == ERROR_ALREADY_EXISTS && HandOverToRunningCopy(runningCopy)) {
        CloseHandle(runningCopy);
        return 0;
    }
    /* Found only by a start that could not have the name at all. */
    if (ShowRunningCopy()) {
        LetGoOfRunningCopy(runningCopy);
        return 0;
    }
    if (!OpenCodecBus()) {
        MessageBoxW(NULL, L"Can't init EQ system", L"Error", MB_TOPMOST | MB_ICONERROR);
        LetGoOfRunningCopy(runningCopy);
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
    LetGoOfRunningCopy(runningCopy);
    return 0;
}
