// Creating, destroying and querying windows, and enabling them.
#include "gwes/window_table.h"

#include <algorithm>
#include <cwctype>

using namespace handheld::gwes;

namespace {

// The classes gwes knows: its own and those of the common controls.
bool IsKnownClass(const std::wstring& name) {
    static const wchar_t* const kClasses[] = {L"Dialog", L"static", L"button",
                                              L"msctls_trackbar32"};
    for (const wchar_t* known : kClasses) {
        std::wstring a = name, b = known;
        if (a.size() == b.size() &&
            std::equal(a.begin(), a.end(), b.begin(),
                       [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); }))
            return true;
    }
    return false;
}

} // namespace

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE,
                            LPVOID) {
    if (!className || !IsKnownClass(className)) {
        SetLastError(ERROR_FILE_NOT_FOUND); // no such window class
        return NULL;
    }
    if ((style & WS_CHILD) && !FindWindowState(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    WindowState state;
    state.className = className;
    state.parent = parent;
    state.id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(menu)) : 0;
    state.style = style;
    state.exStyle = exStyle;
    state.text = windowName ? windowName : L"";
    state.x = x;
    state.y = y;
    state.width = width;
    state.height = height;
    return AddWindow(state);
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (RemoveWindow(window).empty()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
    return FindWindowState(window) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    std::optional<DWORD> old =
        ChangeStyle(window, enable ? WS_DISABLED : 0, enable ? 0 : WS_DISABLED);
    if (!old) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return (*old & WS_DISABLED) ? TRUE : FALSE; // whether it was disabled before
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    std::optional<WindowState> state = FindWindowState(window);
    return state && !(state->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WINAPI GetDlgItem(HWND dialog, int controlId) {
    if (!dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    for (HWND child : ChildrenOf(dialog)) {
        std::optional<WindowState> state = FindWindowState(child);
        if (state && state->id == controlId)
            return child;
    }
    SetLastError(IsWindow(dialog) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
    return NULL;
}

int WINAPI GetDlgCtrlID(HWND window) {
    std::optional<WindowState> state = FindWindowState(window);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return state->id;
}
