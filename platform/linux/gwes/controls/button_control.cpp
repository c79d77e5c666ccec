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

// The bits of a button's style that hold its type (BS_TYPEMASK).
constexpr DWORD kButtonTypeMask = 0x0F;

struct ButtonState : WindowExtra {
    int check = BST_UNCHECKED;
    bool pushed = false; // drawn pressed: the stylus or Space holds it down
};

DWORD ButtonType(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    return state ? (state->style & kButtonTypeMask) : 0;
}

bool IsCheckBox(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}

// A click: an automatic check box moves its mark on, and the parent is told
// BN_CLICKED.
void ClickButton(HWND window, ButtonState& button) {
    DWORD type = ButtonType(window);
    if (type == BS_AUTOCHECKBOX)
        button.check = button.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    else if (type == BS_AUTO3STATE)
        button.check = (button.check + 1) % 3;
    HWND parent = GetParent(window);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKELONG(GetDlgCtrlID(window), BN_CLICKED),
                     reinterpret_cast<LPARAM>(window));
}

bool IsInClientArea(HWND window, LPARAM point) {
    RECT client;
    GetClientRect(window, &client);
    int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
    return x >= 0 && y >= 0 && x < client.right && y < client.bottom;
}

LRESULT ButtonOnCreate(HWND window) {
    UpdateWindow(window, [](WindowState& s) { s.extra = std::make_shared<ButtonState>(); });
    return 0;
}

// Every button is a button to the dialog manager; a push button says whether
// it is the default one, which Enter presses.
LRESULT ButtonOnGetDlgCode(HWND window) {
    DWORD type = ButtonType(window);
    if (type == BS_DEFPUSHBUTTON)
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    return DLGC_BUTTON | (type == BS_PUSHBUTTON ? DLGC_UNDEFPUSHBUTTON : 0);
}

// Only a check box has a mark; any other button reads unchecked and keeps
// none.
LRESULT ButtonOnGetCheck(HWND window, const ButtonState& button) {
    return IsCheckBox(ButtonType(window)) ? button.check : BST_UNCHECKED;
}

LRESULT ButtonOnSetCheck(HWND window, ButtonState& button, WPARAM check) {
    if (IsCheckBox(ButtonType(window)))
        button.check = static_cast<int>(check) & 3;
    return 0;
}

LRESULT ButtonOnGetState(HWND window, const ButtonState& button) {
    return button.check | (button.pushed ? BST_PUSHED : 0) |
           (ThreadFocus() == window ? BST_FOCUS : 0);
}

LRESULT ButtonOnSetState(ButtonState& button, WPARAM pushed) {
    button.pushed = pushed != 0;
    return 0;
}

// BM_CLICK: "This message causes the button to receive a WM_LBUTTONDOWN and
// a WM_LBUTTONUP message, and the button's parent window to receive a
// BN_CLICKED message": the press and the release, at the button's corner,
// as a tap would make them, so it takes the focus and the stylus as a tap
// does, and clicks once.
LRESULT ButtonOnClick(HWND window) {
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(window, WM_LBUTTONUP, 0, 0);
    return 0;
}

// A press takes the focus and the capture, and holds the button down.
LRESULT ButtonOnLButtonDown(HWND window, ButtonState& button) {
    SetFocus(window);
    SetCapture(window);
    button.pushed = true;
    return 0;
}

// A release clicks when the button was still held down and the stylus is
// over it.
LRESULT ButtonOnLButtonUp(HWND window, ButtonState& button, LPARAM point) {
    if (GetCapture() != window)
        return 0;
    bool wasPushed = button.pushed;
    ReleaseCapture(); // which lets the button up
    // "A disabled button does not send a BN_CLICKED message to its parent
    // window."
    if (wasPushed && IsInClientArea(window, point) && IsWindowEnabled(window))
        ClickButton(window, button);
    return 0;
}

// While the stylus holds it, the button is down only with the stylus over it.
LRESULT ButtonOnMouseMove(HWND window, ButtonState& button, LPARAM point) {
    if (GetCapture() == window)
        button.pushed = IsInClientArea(window, point);
    return 0;
}

LRESULT ButtonOnCaptureChanged(ButtonState& button) {
    button.pushed = false;
    return 0;
}

// Space holds the button down, and its release clicks it.
LRESULT ButtonOnKeyDown(ButtonState& button, WPARAM key) {
    if (key == VK_SPACE)
        button.pushed = true;
    return 0;
}

LRESULT ButtonOnKeyUp(HWND window, ButtonState& button, WPARAM key) {
    if (key == VK_SPACE && button.pushed) {
        button.pushed = false;
        ClickButton(window, button);
    }
    return 0;
}

// Losing the focus lets the button up: its release then clicks nothing.
LRESULT ButtonOnKillFocus(ButtonState& button) {
    button.pushed = false;
    return 0;
}

} // namespace

LRESULT CALLBACK ButtonControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NoteChangeAfter note(message);
    if (message == WM_CREATE)
        return ButtonOnCreate(window);
    std::shared_ptr<ButtonState> state = ExtraOf<ButtonState>(window);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    ButtonState& button = *state;
    switch (message) {
    case WM_GETDLGCODE:
        return ButtonOnGetDlgCode(window);
    case BM_GETCHECK:
        return ButtonOnGetCheck(window, button);
    case BM_SETCHECK:
        return ButtonOnSetCheck(window, button, wParam);
    case BM_GETSTATE:
        return ButtonOnGetState(window, button);
    case BM_SETSTATE:
        return ButtonOnSetState(button, wParam);
    case BM_CLICK:
        return ButtonOnClick(window);
    case WM_LBUTTONDOWN:
        return ButtonOnLButtonDown(window, button);
    case WM_LBUTTONUP:
        return ButtonOnLButtonUp(window, button, lParam);
    case WM_MOUSEMOVE:
        return ButtonOnMouseMove(window, button, lParam);
    case WM_CAPTURECHANGED:
        return ButtonOnCaptureChanged(button);
    case WM_KEYDOWN:
        return ButtonOnKeyDown(button, wParam);
    case WM_KEYUP:
        return ButtonOnKeyUp(window, button, wParam);
    case WM_KILLFOCUS:
        return ButtonOnKillFocus(button);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace handheld::gwes
