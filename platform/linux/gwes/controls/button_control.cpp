// The button control: push buttons and check boxes. A tap (press and release
// over the button), Space while it has the focus, or BM_CLICK clicks it; a
// click of an automatic check box toggles its mark; every click tells the
// parent BN_CLICKED through WM_COMMAND. The press holds the stylus: let go
// elsewhere, or robbed of the capture, it clicks nothing.
#include "gwes/screen.h"
#include "gwes/thread_queue.h"
#include "gwes/window_class.h"
#include "gwes/window_table.h"

namespace handheld::gwes {

namespace {

struct ButtonState : WindowExtra {
    int check = BST_UNCHECKED;
    bool pushed = false;
};

DWORD Kind(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    return state ? (state->style & 0x0F) : 0;
}

bool IsCheckBox(DWORD kind) {
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE ||
           kind == BS_AUTO3STATE;
}

void Click(HWND window, ButtonState& button) {
    DWORD kind = Kind(window);
    if (kind == BS_AUTOCHECKBOX)
        button.check = button.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    else if (kind == BS_AUTO3STATE)
        button.check = (button.check + 1) % 3;
    HWND parent = GetParent(window);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKELONG(GetDlgCtrlID(window), BN_CLICKED),
                     reinterpret_cast<LPARAM>(window));
}

bool Inside(HWND window, LPARAM point) {
    RECT client;
    GetClientRect(window, &client);
    int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
    return x >= 0 && y >= 0 && x < client.right && y < client.bottom;
}

// BM_CLICK: "This message causes the button to receive a WM_LBUTTONDOWN and
// a WM_LBUTTONUP message, and the button's parent window to receive a
// BN_CLICKED message": the press and the release, at the button's corner,
// as a tap would make them, so it takes the focus and the stylus as a tap
// does, and clicks once.
void OnClickMessage(HWND window) {
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(window, WM_LBUTTONUP, 0, 0);
}

void OnLButtonDown(HWND window, ButtonState& button) {
    SetFocus(window);
    SetCapture(window);
    button.pushed = true;
}

void OnLButtonUp(HWND window, ButtonState& button, LPARAM point) {
    if (GetCapture() != window)
        return;
    bool wasPushed = button.pushed;
    ReleaseCapture(); // which lets the button up
    // "A disabled button does not send a BN_CLICKED message to its parent
    // window."
    if (wasPushed && Inside(window, point) && IsWindowEnabled(window))
        Click(window, button);
}

} // namespace

LRESULT CALLBACK ButtonControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NoteChangeAfter note(message);
    if (message == WM_CREATE) {
        UpdateWindow(window, [](WindowState& s) { s.extra = std::make_shared<ButtonState>(); });
        return 0;
    }
    std::shared_ptr<ButtonState> button = ExtraOf<ButtonState>(window);
    if (!button)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_GETDLGCODE: {
        DWORD kind = Kind(window);
        if (kind == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        return DLGC_BUTTON | (kind == BS_PUSHBUTTON ? DLGC_UNDEFPUSHBUTTON : 0);
    }
    case BM_GETCHECK:
        return IsCheckBox(Kind(window)) ? button->check : BST_UNCHECKED;
    case BM_SETCHECK:
        if (IsCheckBox(Kind(window)))
            button->check = static_cast<int>(wParam) & 3;
        return 0;
    case BM_GETSTATE:
        return button->check | (button->pushed ? BST_PUSHED : 0) |
               (ThreadFocus() == window ? BST_FOCUS : 0);
    case BM_SETSTATE:
        button->pushed = wParam != 0;
        return 0;
    case BM_CLICK:
        OnClickMessage(window);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(window, *button);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(window, *button, lParam);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == window)
            button->pushed = Inside(window, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        button->pushed = false;
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            button->pushed = true;
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && button->pushed) {
            button->pushed = false;
            Click(window, *button);
        }
        return 0;
    case WM_KILLFOCUS:
        button->pushed = false;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace handheld::gwes
