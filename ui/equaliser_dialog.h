/*
 * equaliser_dialog.h: the control panel, one full-screen dialog: the
 * equaliser switch, the volume slider, five band sliders, Reset, and the
 * Hide and Exit soft keys. Every slider movement reaches the codec at once.
 */
#ifndef EQUALISER_DIALOG_H
#define EQUALISER_DIALOG_H

#include <windows.h>

/* The dialog's title, by which a second start finds the running copy. */
#define EQUALISER_TITLE L"Zelto Equaliser"

BOOL CALLBACK EqualiserDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif /* EQUALISER_DIALOG_H */
