/*
 * aygshell.h: the Windows Mobile shell calls the equaliser makes: a
 * full-screen dialog and its soft-key menu bar.
 * Included by target code, so it must stay valid C++03.
 */
#ifndef HANDHELD_AYGSHELL_H
#define HANDHELD_AYGSHELL_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD COLORREF;

typedef struct tagSHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

#define SHIDIM_FLAGS 0x0001

#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010

BOOL WINAPI SHInitDialog(PSHINITDLGINFO info);

/* 36 bytes on the device, where pointers are 32 bits wide. */
typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* info);

#ifdef __cplusplus
}
#endif

#endif /* HANDHELD_AYGSHELL_H */
