/*
 * app_state.h: the process-wide state record that every part of the
 * equaliser reads or writes, and the default settings.
 *
 * Two threads share it: the dialog thread (the only writer of the settings)
 * and the power watcher. The settings and the dialog window are therefore
 * read and written whole, through the functions below.
 */
#ifndef APP_STATE_H
#define APP_STATE_H

#include <windows.h>

#define BAND_COUNT 5

/* The seven stored settings, in the order the registry holds them. */
struct EqualiserSettings {
    LONG volatile Enabled;          /* 0 or 1: equaliser switched on */
    LONG volatile VolOut;           /* 0..7: output volume step */
    LONG volatile Freq[BAND_COUNT]; /* Freq0..Freq4: band slider positions 0..100, 50 flat */
};

struct AppStateRecord {
    PVOID volatile DialogWindow; /* the equaliser dialog, null while none exists */
    EqualiserSettings Settings;
    HINSTANCE Instance;
    HWND MenuBar;     /* the dialog's soft-key bar, null while none exists */
    HANDLE StopEvent; /* tells the power watcher to end */
};

extern AppStateRecord AppState;

/* Freq0..Freq4 = 50, VolOut = 1, Enabled = 0; touches neither dialog nor codec. */
void ResetSettings();

LONG ReadSetting(LONG volatile* field);
void StoreSetting(LONG volatile* field, LONG value);

HWND ReadDialogWindow();
void StoreDialogWindow(HWND window);

#endif /* APP_STATE_H */
