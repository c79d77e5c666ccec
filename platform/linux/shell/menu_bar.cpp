// SHCreateMenuBar and the soft-key bar's window ("menu_worker", as the
// shell's class is called on the device).
#include "shell/menu_bar.h"

#include "gwes/input.h"
#include "gwes/screen.h"
#include "gwes/window_class.h"
#include "remote/window_requests.h"
#include "gwes/window_table.h"
#include "shell/menu_template.h"
#include "formats/soft_key_line.h"

#include "base/text.h"

#include <aygshell.h>

using namespace handheld::gwes;

namespace handheld::shell {

namespace {

const wchar_t kMenuBarClass[] = L"menu_worker";

struct MenuBarState : WindowExtra {
    SoftKeys keys;
    int pressed = -1; // 0 left, 1 right, while the stylus is down on a key
};

// The soft keys are the device's hardware keys VK_TSOFT1 and VK_TSOFT2 (the
// codes of F1 and F2), sent to the front window's soft-key bar, which by
// default presses the key's command (SHCMBM_OVERRIDEKEY: "the default
// handling of key messages sent to the soft key bar"). A key is no stylus:
// it presses its command whatever the stylus holds.
constexpr WPARAM kLeftSoftKey = VK_F1, kRightSoftKey = VK_F2;

// {"softkey", WINDOW, "left" or "right"} from the `handheld` command, or
// {"softkey", WINDOW} for the keys' labels.
remote::Reply SoftKeyRequest(HWND window, const remote::Request& request) {
    if (request.size() == 2)
        return {0, SoftKeyLines(MenuBarOf(window))};
    if (request.size() != 3 || (request[2] != "left" && request[2] != "right"))
        return {1, "a soft key is left or right"};
    std::string why;
    if (!PressSoftKey(window, request[2] == "right", &why))
        return {1, why};
    return {0, ""};
}

// Answered in every process the shell is part of, so that a window without a
// bar (a message box) says so rather than not knowing the request.
const bool kAnswersSoftKeys = (AnswerWindowVerb("softkey", SoftKeyRequest), true);

int KeyAt(HWND window, LPARAM point) {
    RECT client;
    GetClientRect(window, &client);
    int x = static_cast<short>(LOWORD(point));
    return x < client.right / 2 ? 0 : 1;
}

void Press(HWND window, const MenuBarState& bar, int key) {
    const std::optional<SoftKey>& soft = key == 0 ? bar.keys.left : bar.keys.right;
    std::optional<WindowState> state = FindWindowState(window);
    if (soft && state && state->owner)
        SendMessageW(state->owner, WM_COMMAND, MAKELONG(soft->id, 0), 0);
}

// A tap on a key: the press takes the stylus, the release on the same key
// presses it.
void OnLButtonUp(HWND window, MenuBarState& bar, LPARAM point) {
    int key = bar.pressed;
    bar.pressed = -1;
    if (GetCapture() == window)
        ReleaseCapture();
    if (key >= 0 && KeyAt(window, point) == key)
        Press(window, bar, key);
}

LRESULT CALLBACK MenuBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NoteChangeAfter note(message);
    std::shared_ptr<MenuBarState> bar = ExtraOf<MenuBarState>(window);
    if (!bar)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
        bar->pressed = KeyAt(window, lParam);
        SetCapture(window);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(window, *bar, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        bar->pressed = -1; // robbed of the stylus, the tap presses nothing
        return 0;
    case WM_KEYUP:
        if (wParam == kLeftSoftKey || wParam == kRightSoftKey)
            Press(window, *bar, wParam == kRightSoftKey ? 1 : 0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

std::optional<std::vector<MenuItem>> LoadMenuItems(HINSTANCE instance, UINT id) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_MENU);
    if (!found)
        return std::nullopt;
    const void* data = LoadResource(instance, found);
    return ReadMenuTemplate(data, SizeofResource(instance, found));
}

} // namespace

SoftKeys SoftKeysOfMenu(const std::vector<MenuItem>& items) {
    SoftKeys keys;
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        if (item.popup)
            continue; // a submenu key would open a menu, which the bar does not draw
        if (i == 0)
            keys.left = SoftKey{item.id, item.text};
        if (i + 1 == items.size() && items.size() > 1)
            keys.right = SoftKey{item.id, item.text};
    }
    return keys;
}

HWND MenuBarOf(HWND owner) {
    for (HWND window : OwnedWindows(owner)) {
        std::optional<WindowState> state = FindWindowState(window);
        if (state && SameText(state->className, kMenuBarClass))
            return window;
    }
    return NULL;
}

SoftKeys SoftKeysOf(HWND menuBar) {
    std::shared_ptr<MenuBarState> bar = ExtraOf<MenuBarState>(menuBar);
    return bar ? bar->keys : SoftKeys();
}

std::string SoftKeyLines(HWND menuBar) {
    SoftKeys keys = SoftKeysOf(menuBar);
    std::string lines;
    for (bool right : {false, true})
        if (const std::optional<SoftKey>& key = right ? keys.right : keys.left)
            lines += FormatSoftKeyLine({right, key->id, WideToUtf8(key->text)}) + "\n";
    return lines;
}

bool PressSoftKey(HWND owner, bool right, std::string* why) {
    HWND bar = MenuBarOf(owner);
    SoftKeys keys = SoftKeysOf(bar);
    auto say = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!IsWindowVisible(owner))
        return say(HiddenWindowReason(owner));
    if (!bar || !(right ? keys.right : keys.left))
        return say(std::string("the window has no ") + (right ? "right" : "left") + " soft key");
    WPARAM key = right ? kRightSoftKey : kLeftSoftKey;
    return DeliverKeyTo(bar, static_cast<int>(key), true, why) &&
           DeliverKeyTo(bar, static_cast<int>(key), false, why);
}

POINT SoftKeyCentre(HWND menuBar, bool right) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(menuBar, &rect);
    int half = (rect.right - rect.left) / 2;
    return {rect.left + half / 2 + (right ? half : 0), (rect.top + rect.bottom) / 2};
}

} // namespace handheld::shell

using namespace handheld::shell;

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || info->cbSize != sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SoftKeys keys;
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        if (!(info->dwFlags & SHCMBF_HMENU)) {
            // Tool bar resources with buttons are not part of the handheld.
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        std::optional<std::vector<MenuItem>> items =
            LoadMenuItems(info->hInstRes, info->nToolBarId);
        if (!items) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return FALSE;
        }
        keys = SoftKeysOfMenu(*items);
    }
    RegisterWindowClass(kMenuBarClass, MenuBarProc);
    RECT area = MenuBarArea();
    HWND bar = CreateWindowExW(0, kMenuBarClass, L"", WS_POPUP, area.left, area.top,
                               area.right - area.left, area.bottom - area.top, info->hwndParent,
                               NULL, info->hInstRes, NULL);
    if (!bar)
        return FALSE;
    auto state = std::make_shared<MenuBarState>();
    state->keys = keys;
    // Shown with its owner, without taking the front from it.
    UpdateWindow(bar, [&](WindowState& s) {
        s.extra = state;
        if (!(info->dwFlags & SHCMBF_HIDDEN))
            s.style |= WS_VISIBLE;
    });
    info->hwndMB = bar;
    return TRUE;
}
