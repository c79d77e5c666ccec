// FindWindowW with the device's name of the dialog class: "Dialog" there is
// "#32770" (WC_DIALOG) here, so that a second start finds the running copy's
// dialog as it does on the device. Any other class goes to user32 as it came.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include <cwchar>

extern "C" HWND WINAPI HandheldFindWindowW(LPCWSTR className, LPCWSTR windowName) {
    bool deviceDialog =
        className && !IS_INTRESOURCE(className) && _wcsicmp(className, L"Dialog") == 0;
    return FindWindowW(deviceDialog ? WC_DIALOG : className, windowName);
}
