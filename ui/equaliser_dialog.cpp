#include "ui/equaliser_dialog.h"

#include <aygshell.h>
#include <commctrl.h>

#include "app/app_state.h"
#include "equaliser/equaliser.h"
#include "ui/resources/resource.h"

static void SetSliderPositions(HWND window) {
    int band;
    SendDlgItemMessageW(window, IDC_VOLUME, TBM_SETPOS, TRUE,
                        ReadSetting(&AppState.Settings.VolOut));
    for (band = 0; band < BAND_COUNT; ++band)
        SendDlgItemMessageW(window, IDC_BAND0 + band, TBM_SETPOS, TRUE,
                            ReadSetting(&AppState.Settings.Freq[band]));
}

static void OnInitDialog(HWND window) {
    SHINITDLGINFO fullScreen;
    SHMENUBARINFO menuBar;
    int band;

    StoreDialogWindow(window);
    SetWindowTextW(window, EQUALISER_TITLE);

    SendDlgItemMessageW(window, IDC_VOLUME, TBM_SETRANGE, TRUE, MAKELONG(0, 7));
    for (band = 0; band < BAND_COUNT; ++band)
        SendDlgItemMessageW(window, IDC_BAND0 + band, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
    if (ReadSetting(&AppState.Settings.Enabled))
        SendDlgItemMessageW(window, IDC_ENABLE, BM_SETCHECK, BST_CHECKED, 0);
    SetSliderPositions(window);

    /* The codec is written as the dialog opens, in either state. */
    if (ReadSetting(&AppState.Settings.Enabled))
        ApplyEqualiser(window);
    else
        DisableEqualiser(window);

    fullScreen.dwMask = SHIDIM_FLAGS;
    fullScreen.hDlg = window;
    fullScreen.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&fullScreen);

    memset(&menuBar, 0, sizeof(menuBar));
    menuBar.cbSize = sizeof(menuBar);
    menuBar.hwndParent = window;
    menuBar.dwFlags = SHCMBF_HMENU;
    menuBar.nToolBarId = IDR_MENUBAR;
    menuBar.hInstRes = AppState.Instance;
    if (SHCreateMenuBar(&menuBar))
        AppState.MenuBar = menuBar.hwndMB;
}

/* Defaults in the settings and on the controls, equaliser off. The codec's
   gains and volume stay until the equaliser is next switched on. */
static void OnReset(HWND window) {
    ResetSettings();
    SendDlgItemMessageW(window, IDC_ENABLE, BM_SETCHECK, BST_UNCHECKED, 0);
    SetSliderPositions(window);
    DisableEqualiser(window);
}

static void OnEnableClicked(HWND window) {
    if (SendDlgItemMessageW(window, IDC_ENABLE, BM_GETCHECK, 0, 0) & 1) {
        StoreSetting(&AppState.Settings.Enabled, 1);
        ApplyEqualiser(window);
    } else {
        StoreSetting(&AppState.Settings.Enabled, 0);
        DisableEqualiser(window);
    }
}

static void OnDestroy() {
    if (AppState.MenuBar)
        DestroyWindow(AppState.MenuBar);
    AppState.MenuBar = NULL;
    /* From here on the power watcher finds no dialog to enable sliders in. */
    StoreDialogWindow(NULL);
}

static BOOL OnCommand(HWND window, WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
    case IDCANCEL:
    case IDM_EXIT:
        EndDialog(window, 0);
        return TRUE;
    case IDC_ENABLE:
        OnEnableClicked(window);
        return FALSE;
    case IDC_RESET:
        OnReset(window);
        return FALSE;
    case IDM_HIDE:
        /* Hidden, the program keeps running; a second start shows it again. */
        if (IsWindowVisible(window))
            ShowWindow(window, SW_HIDE);
        return FALSE;
    default:
        return FALSE;
    }
}

/* Every notification of a drag, a step or a page move writes the codec, so
   the sound follows the thumb. */
static void OnHScroll(HWND slider) {
    int id = GetDlgCtrlID(slider);
    LONG position;
    if (id == IDC_VOLUME) {
        position = (LONG)SendMessageW(slider, TBM_GETPOS, 0, 0);
        StoreSetting(&AppState.Settings.VolOut, position);
        SetOutputVolume(position);
    } else if (id >= IDC_BAND0 && id <= IDC_BAND4) {
        position = (LONG)SendMessageW(slider, TBM_GETPOS, 0, 0);
        StoreSetting(&AppState.Settings.Freq[id - IDC_BAND0], position);
        SetBandPosition(id - IDC_BAND0, position);
    }
}

BOOL CALLBACK EqualiserDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(window);
        return TRUE;
    case WM_CLOSE:
        return TRUE; /* only Exit, OK or Cancel end the panel */
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_COMMAND:
        return OnCommand(window, wParam);
    case WM_HSCROLL:
        OnHScroll((HWND)lParam);
        return FALSE;
    default:
        return FALSE;
    }
}
