/*
 * ce_device.h: what the device's SDK declares beyond the desktop Windows
 * headers, for compiling the program's folders against MinGW-w64's headers
 * (scripts/check-target). It is the only file of ours the program sees in
 * that build: the check forces it ahead of every source, and the SDK's own
 * aygshell.h, msgqueue.h, pm.h and kfuncs.h take its place on the device.
 *
 * Written from the CE reference's declarations; C++03.
 */
#ifndef CE_DEVICE_H
#define CE_DEVICE_H

/* The device's entry takes its command line in UTF-16; the desktop headers
   declare WinMain with an 8-bit one. Their declaration is moved aside and the
   device's is declared in its place. */
#define WinMain DesktopWinMain
#include <windows.h>
#undef WinMain

#ifdef __cplusplus
extern "C" {
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine,
                   int showCommand);

/* ---- kfuncs.h: events are set, reset and pulsed through one call ---- */

#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

BOOL WINAPI EventModify(HANDLE event, DWORD function);

/* ---- aygshell.h: full-screen dialogs and the soft-key menu bar ---- */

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

/* ---- msgqueue.h: point-to-point message queues ---- */

#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002
#define MSGQUEUE_MSGALERT 0x00000001

typedef struct MSGQUEUEOPTIONS_OS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    BOOL bReadAccess;
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

typedef struct MSGQUEUEINFO {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    DWORD dwCurrentMessages;
    DWORD dwMaxQueueMessages;
    WORD wNumReaders;
    WORD wNumWriters;
} MSGQUEUEINFO, *LPMSGQUEUEINFO, *PMSGQUEUEINFO;

HANDLE WINAPI CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
BOOL WINAPI ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                         DWORD milliseconds, DWORD* messageFlags);
BOOL WINAPI WriteMsgQueue(HANDLE queue, LPVOID buffer, DWORD dataSize, DWORD milliseconds,
                          DWORD messageFlags);
BOOL WINAPI GetMsgQueueInfo(HANDLE queue, LPMSGQUEUEINFO info);
BOOL WINAPI CloseMsgQueue(HANDLE queue);

/* ---- pm.h: the power manager's broadcasts ---- */

#define PBT_TRANSITION 0x00000001
#define PBT_RESUME 0x00000002
#define PBT_POWERSTATUSCHANGE 0x00000004
#define PBT_POWERINFOCHANGE 0x00000100

#define POWER_NOTIFY_ALL 0xFFFFFFFF

#define POWER_STATE_ON 0x00010000
#define POWER_STATE_OFF 0x00020000
#define POWER_STATE_CRITICAL 0x00040000
#define POWER_STATE_BOOT 0x00080000
#define POWER_STATE_IDLE 0x00100000
#define POWER_STATE_SUSPEND 0x00200000
#define POWER_STATE_RESET 0x00800000

/* Its name runs on past the one character declared. */
typedef struct _POWER_BROADCAST {
    DWORD Message;
    DWORD Flags;
    DWORD Length;
    WCHAR SystemPowerState[1];
} POWER_BROADCAST, *PPOWER_BROADCAST;

HANDLE WINAPI RequestPowerNotifications(HANDLE queue, DWORD flags);
DWORD WINAPI StopPowerNotifications(HANDLE notifications);

#ifdef __cplusplus
}
#endif

#endif /* CE_DEVICE_H */
