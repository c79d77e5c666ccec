/*
 * What the program sees of the device in the Windows build: forced ahead of
 * every source of the program's folders (as scripts/check-target forces
 * ce_device.h), it brings the desktop's headers, the device's declarations
 * beyond them (tools/check-target/ce_device.h), and renames the few calls
 * where the desktop differs from the device to this layer's. Nothing in the
 * program is written for it. Valid C++03.
 */
#ifndef HANDHELD_DESKTOP_DEVICE_H
#define HANDHELD_DESKTOP_DEVICE_H

#include "tools/check-target/ce_device.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "I2C0:" exists only on the device: opening, driving and closing it reach
   the layer's simulated chip; every other file and handle goes on to
   kernel32. */
HANDLE WINAPI HandheldCreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                  LPSECURITY_ATTRIBUTES securityAttributes,
                                  DWORD creationDisposition, DWORD flagsAndAttributes,
                                  HANDLE templateFile);
BOOL WINAPI HandheldDeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                    DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                    LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL WINAPI HandheldCloseHandle(HANDLE object);

/* A device's named objects are its own: the desktop names a mutex for the
   whole Wine prefix, where every simulated device runs, so the name is
   made the device's (running_copy_mutex.cpp). */
HANDLE WINAPI HandheldCreateMutexW(LPSECURITY_ATTRIBUTES securityAttributes, BOOL initialOwner,
                                   LPCWSTR name);

/* The device's dialogs are of the class "Dialog", the desktop's of
   "#32770": a lookup by class takes the one for the other, and finds only
   windows of this device's programs. Both calls are kept in the device's
   journal for the comparison with the handheld. */
HWND WINAPI HandheldFindWindowW(LPCWSTR className, LPCWSTR windowName);
int WINAPI HandheldMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

/* The device's registry has no access rights (a key is opened with 0);
   the desktop's gives such a key no access, so these take 0 as the device
   does. HKEY_LOCAL_MACHINE is the device's own (device_registry.h). */
LONG WINAPI HandheldRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired,
                                  PHKEY result);
LONG WINAPI HandheldRegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                                    DWORD options, REGSAM samDesired,
                                    LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                                    LPDWORD disposition);

/* The device's DLGPROC returns BOOL, the desktop's INT_PTR, which differ in
   size on 64-bit Windows: the dialog runs under a procedure of the
   desktop's kind that calls the program's. */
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
#define CreateMutexW HandheldCreateMutexW
#define DialogBoxIndirectParamW HandheldDialogBoxIndirectParamW
#define FindWindowW HandheldFindWindowW
#define MessageBoxW HandheldMessageBoxW
#define RegOpenKeyExW HandheldRegOpenKeyExW
#define RegCreateKeyExW HandheldRegCreateKeyExW
#endif

#endif /* HANDHELD_DESKTOP_DEVICE_H */
