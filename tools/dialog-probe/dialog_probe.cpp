/*
 * dialog-probe: a small dialog that takes the dialog manager's ways the
 * equaliser never takes, so that the comparison with the Windows build
 * holds both systems to them too. Written as the program is (C++03, the
 * platform's API only) and built for both, beside it.
 *
 * Its procedure gives the focus to its second tab stop itself and returns
 * FALSE from WM_INITDIALOG, so that the system must leave the focus where
 * it was put; its first control is a static that is a tab stop; a static
 * lies inside the group of its push buttons; one of them is the default
 * push button, which ends the dialog; its Cancel button is disabled, so
 * that WM_CLOSE must change nothing.
 */
#include <windows.h>

enum {
    IDC_PROBE_LABEL = 101,   /* a static, WS_GROUP | WS_TABSTOP */
    IDC_PROBE_FIRST = 102,   /* a push button, a tab stop */
    IDC_PROBE_SECOND = 103,  /* a push button, a tab stop: the procedure's focus */
    IDC_PROBE_INSIDE = 104,  /* a static inside the group */
    IDC_PROBE_DEFAULT = 105, /* the default push button: ends the dialog */
    PROBE_CONTROLS = 6
};

static const wchar_t kProbeTitle[] = L"Dialog Probe";

/* The template as the resource compiler lays one out, in WORDs. */
static WORD probeTemplate[512];
static int used = 0;

static void Word(WORD value) {
    probeTemplate[used++] = value;
}
static void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
}
static void Text(const wchar_t* text) {
    while (*text)
        Word((WORD)*text++);
    Word(0);
}
static void Control(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
                    const wchar_t* text) {
    if (used % 2)
        Word(0); /* each item begins on a DWORD */
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word((WORD)x);
    Word((WORD)y);
    Word((WORD)cx);
    Word((WORD)cy);
    Word(id);
    Word(0xFFFF);
    Word(atom); /* 0x0080 button, 0x0082 static */
    Text(text);
    Word(0);
}

static void BuildTemplate() {
    Dword(WS_CAPTION | WS_SYSMENU);
    Dword(0);
    Word(PROBE_CONTROLS);
    Word(0);
    Word(0);
    Word(156);
    Word(100);
    Word(0); /* no menu */
    Word(0); /* the dialog class */
    Text(kProbeTitle);
    Control(WS_GROUP | WS_TABSTOP, 7, 3, 60, 8, IDC_PROBE_LABEL, 0x0082, L"Label");
    Control(BS_PUSHBUTTON | WS_TABSTOP, 7, 14, 50, 13, IDC_PROBE_FIRST, 0x0080, L"First");
    Control(BS_PUSHBUTTON | WS_TABSTOP, 7, 30, 50, 13, IDC_PROBE_SECOND, 0x0080, L"Second");
    Control(0, 7, 46, 60, 8, IDC_PROBE_INSIDE, 0x0082, L"Inside");
    Control(BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 7, 60, 50, 13, IDC_PROBE_DEFAULT, 0x0080,
            L"Done");
    Control(BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 70, 60, 50, 13, IDCANCEL, 0x0080, L"Cancel");
}

static BOOL CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        SetFocus(GetDlgItem(window, IDC_PROBE_SECOND));
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_PROBE_DEFAULT || LOWORD(wParam) == IDOK ||
            LOWORD(wParam) == IDCANCEL)
            EndDialog(window, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine,
                   int showCommand) {
    (void)previousInstance;
    (void)commandLine;
    (void)showCommand;
    BuildTemplate();
    DialogBoxIndirectParamW(instance, (LPCDLGTEMPLATEW)probeTemplate, NULL, ProbeProc, 0);
    return 0;
}
