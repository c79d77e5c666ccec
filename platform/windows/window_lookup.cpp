// FindWindowW with the device's name of the dialog class: "Dialog" there is
// "#32770" (WC_DIALOG) here, so that a second start finds the running copy's
// dialog as it does on the device. Any other class goes to user32 as it came.
// Of the windows user32 finds, only those of this device's programs count
// (Device::HasProgram): one Wine prefix shows the windows of every device,
// and on the device a program sees only its own device's. Both it and
// MessageBoxW, the calls that name a window, are journalled (journal.h).
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "journal.h"

#include "formats/message_text.h"

#include "device_memory.h"

#include <cwchar>

namespace {

// The first top-level window of that class and title whose process is one
// of this device's programs.
HWND FindOnThisDevice(LPCWSTR className, LPCWSTR windowName) {
    handheld::desktop::Device* device = handheld::desktop::Device::Current();
    if (!device)
        return NULL;
    HWND found = NULL;
    while ((found = FindWindowExW(NULL, found, className, windowName))) {
        DWORD process = 0;
        GetWindowThreadProcessId(found, &process);
        if (device->HasProgram(process))
            return found;
    }
    return NULL;
}

} // namespace

extern "C" HWND WINAPI HandheldFindWindowW(LPCWSTR className, LPCWSTR windowName) {
    bool named = className && !IS_INTRESOURCE(className);
    bool deviceDialog = named && _wcsicmp(className, L"Dialog") == 0;
    HWND found = FindOnThisDevice(deviceDialog ? WC_DIALOG : className, windowName);
    const std::string name = named ? handheld::desktop::Utf8(className) : "";
    const std::string title = handheld::desktop::Utf8(windowName);
    handheld::desktop::JournalCall(
        "FindWindowW",
        handheld::gwes::FindWindowWords(named ? name.c_str() : nullptr,
                                        windowName ? title.c_str() : nullptr),
        found ? "window" : "none");
    return found;
}

// MessageBoxW as the desktop's, its call in the journal.
extern "C" int WINAPI HandheldMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    int result = MessageBoxW(owner, text, caption, type);
    handheld::desktop::JournalCall(
        "MessageBoxW",
        handheld::gwes::MessageBoxWords(handheld::desktop::Utf8(text).c_str(),
                                        handheld::desktop::Utf8(caption).c_str(), type),
        std::to_string(result));
    return result;
}
