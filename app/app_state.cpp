#include "app/app_state.h"

AppStateRecord AppState; /* zero when the process starts */

void ResetSettings() {
    int band;
    for (band = 0; band < BAND_COUNT; ++band)
        StoreSetting(&AppState.Settings.Freq[band], 50);
    StoreSetting(&AppState.Settings.VolOut, 1);
    StoreSetting(&AppState.Settings.Enabled, 0);
}

LONG ReadSetting(LONG volatile* field) {
    /* Compare-exchange with equal values reads the field whole without
       changing it. */
    return InterlockedCompareExchange(field, 0, 0);
}

void StoreSetting(LONG volatile* field, LONG value) {
    InterlockedExchange(field, value);
}

HWND ReadDialogWindow() {
    return (HWND)InterlockedCompareExchangePointer(&AppState.DialogWindow, NULL, NULL);
}

void StoreDialogWindow(HWND window) {
    InterlockedExchangePointer(&AppState.DialogWindow, window);
}
