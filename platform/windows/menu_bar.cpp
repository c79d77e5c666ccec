// SHCreateMenuBar and the soft-key bar of the Windows build: a window of its
// own along the screen's bottom, owned by the dialog, whose left and right
// halves are the menu's first and last items, as on the handheld
// (shell/menu_bar.cpp). A press and a release on one half, or the soft key's
// hardware key (VK_TSOFT1 or VK_TSOFT2, the codes of F1 and F2) sent to the
// bar, send the owner WM_COMMAND with that item's id. Only menu resources
// are taken (SHCMBF_HMENU); pop-up items are no keys.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "input_marker.h"
#include "journal.h"
#include "menu_bar.h"
#include "screen_layout.h"

#include <string>

namespace {

struct SoftKey {
    bool present = false;
    UINT id = 0;
    std::wstring text;
};

struct MenuBar {
    SoftKey keys[2]; // left, right
    int pressed = -1;
};

MenuBar* BarOf(HWND window) {
    return reinterpret_cast<MenuBar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

int KeyAt(HWND window, LPARAM point) {
    RECT client;
    GetClientRect(window, &client);
    return static_cast<short>(LOWORD(point)) < client.right / 2 ? 0 : 1;
}

void Press(HWND window, const MenuBar& bar, int key) {
    HWND owner = GetWindow(window, GW_OWNER);
    if (bar.keys[key].present && owner)
        SendMessageW(owner, WM_COMMAND, MAKEWPARAM(bar.keys[key].id, 0), 0);
}

void Paint(HWND window, const MenuBar& bar) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    for (int key = 0; key < 2; ++key) {
        if (!bar.keys[key].present)
            continue;
        RECT half = client;
        (key == 0 ? half.right : half.left) = client.right / 2;
        DrawTextW(dc, bar.keys[key].text.c_str(), -1, &half,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK MenuBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MenuBar* bar = BarOf(window);
    switch (message) {
    case WM_LBUTTONDOWN:
        if (bar) {
            bar->pressed = KeyAt(window, lParam);
            SetCapture(window);
        }
        return 0;
    case WM_LBUTTONUP:
        if (bar) {
            int key = bar->pressed;
            bar->pressed = -1;
            if (GetCapture() == window)
                ReleaseCapture();
            if (key >= 0 && KeyAt(window, lParam) == key)
                Press(window, *bar, key);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (bar)
            bar->pressed = -1;
        return 0;
    case WM_KEYUP:
        if (bar && (wParam == VK_F1 || wParam == VK_F2))
            Press(window, *bar, wParam == VK_F2 ? 1 : 0);
        return 0;
    case WM_PAINT:
        if (bar) {
            Paint(window, *bar);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        delete bar;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterBarClass(HINSTANCE instance) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = MenuBarProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = handheld::desktop::kMenuBarClass;
    return RegisterClassW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The menu's items as soft keys: the first is the left key, the last (of
// two or more) the right one.
bool LoadKeys(HINSTANCE instance, UINT id, MenuBar& bar) {
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(id));
    if (!menu)
        return false;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        MENUITEMINFOW item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = sizeof text / sizeof text[0];
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item) || item.hSubMenu)
            continue;
        SoftKey key = {true, item.wID, text};
        if (i == 0)
            bar.keys[0] = key;
        if (i + 1 == count && count > 1)
            bar.keys[1] = key;
    }
    for (int side = 0; side < 2; ++side)
        if (bar.keys[side].present)
            handheld::desktop::JournalSoftKey(side == 1, bar.keys[side].id, bar.keys[side].text);
    DestroyMenu(menu);
    return true;
}

} // namespace

namespace handheld::desktop {

void ShowBarsWith(HWND owner, bool shown) {
    for (HWND bar = FindWindowExW(NULL, NULL, kMenuBarClass, NULL); bar;
         bar = FindWindowExW(NULL, bar, kMenuBarClass, NULL))
        if (GetWindow(bar, GW_OWNER) == owner)
            ShowWindow(bar, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

} // namespace handheld::desktop

extern "C" BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || info->cbSize != sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuBar* bar = new MenuBar;
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        if (!(info->dwFlags & SHCMBF_HMENU)) {
            delete bar;
            SetLastError(ERROR_NOT_SUPPORTED); // tool bar resources with buttons
            return FALSE;
        }
        if (!LoadKeys(info->hInstRes, info->nToolBarId, *bar)) {
            delete bar;
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return FALSE;
        }
    }
    HINSTANCE instance = GetModuleHandleW(NULL);
    RECT area = handheld::desktop::MenuBarArea();
    HWND window =
        RegisterBarClass(instance)
            ? CreateWindowExW(WS_EX_NOACTIVATE, handheld::desktop::kMenuBarClass, L"", WS_POPUP,
                              area.left, area.top, area.right - area.left, area.bottom - area.top,
                              info->hwndParent, NULL, instance, NULL)
            : NULL;
    if (!window) {
        delete bar;
        return FALSE;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar));
    // Shown with its owner, without taking the front from it.
    if (!(info->dwFlags & SHCMBF_HIDDEN))
        ShowWindow(window, SW_SHOWNOACTIVATE);
    info->hwndMB = window;
    return TRUE;
}
