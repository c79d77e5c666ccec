/*
 * desktop_device.h: what the program sees of the device in the Windows
 * build. The build forces it ahead of every source of the program's folders,
 * as scripts/check-target forces ce_device.h: the desktop's own headers
 * (MinGW-w64's windows.h, commctrl.h), the device's declarations beyond them
 * (tools/check-target/ce_device.h), and the calls this layer takes over from
 * kernel32 because the desktop has no such device.
 *
 * The bus device "I2C0:" exists only on the handheld, so opening, driving
 * and closing it are renamed to the layer's, which keep the simulated codec
 * chip; every other file and handle goes on to kernel32 unchanged. A dialog
 * procedure returns BOOL on the device and INT_PTR on the desktop, which
 * differ in size on 64-bit Windows, so the call that runs a dialog takes the
 * device's kind of procedure and hands the desktop's dialog manager one of
 * its own kind that calls it. And the device's dialogs are of the window
 * class "Dialog" where the desktop's are of "#32770", so looking a window up
 * by class takes the one name for the other; the program's calls that name
 * a window (FindWindowW, MessageBoxW) are kept in the device's journal for
 * the comparison with the handheld, as its dialog's messages are. The
 * device's registry has no
 * access rights (opening or making a key takes 0 for them), where the
 * desktop's gives a key opened with 0 no access at all, so the two calls that
 * open keys take 0 as the device does. Nothing in the program is written for
 * this:
 * the names below replace the desktop's from here on, in every source alike.
 *
 * Valid C++03, since the program's sources include it.
 */
#ifndef HANDHELD_DESKTOP_DEVICE_H
#define HANDHELD_DESKTOP_DEVICE_H

#include "tools/check-target/ce_device.h"

#ifdef __cplusplus
extern "C" {
#endif

HANDLE WINAPI HandheldCreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                  LPSECURITY_ATTRIBUTES securityAttributes,
                                  DWORD creationDisposition, DWORD flagsAndAttributes,
                                  HANDLE templateFile);
BOOL WINAPI HandheldDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                    DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                    LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL WINAPI HandheldCloseHandle(HANDLE object);

HWND WINAPI HandheldFindWindowW(LPCWSTR className, LPCWSTR windowName);
int WINAPI HandheldMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

LONG WINAPI HandheldRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired,
                                  PHKEY result);
LONG WINAPI HandheldRegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                                    DWORD options, REGSAM samDesired,
                                    LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                                    LPDWORD disposition);

/* The device's DLGPROC. */
typedef BOOL(CALLBACK* HandheldDialogProc)(HWND, UINT, WPARAM, LPARAM);
INT_PTR WINAPI HandheldDialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                               HWND owner, HandheldDialogProc dialogProc,
                                               LPARAM initParam);

#ifdef __cplusplus
}
#endif

#ifndef HANDHELD_DESKTOP_LAYER
#define CreateFileW HandheldCreateFileW
#define DeviceIoControl HandheldDeviceIoControl
#define CloseHandle HandheldCloseHandle
#define DialogBoxIndirectParamW HandheldDialogBoxIndirectParamW
#define FindWindowW HandheldFindWindowW
#define MessageBoxW HandheldMessageBoxW
#define RegOpenKeyExW HandheldRegOpenKeyExW
#define RegCreateKeyExW HandheldRegCreateKeyExW
#endif

#endif /* HANDHELD_DESKTOP_DEVICE_H */
