// Modal dialogs: the dialog class's procedure (the dialog procedure first,
// the platform's defaults after it), the modal loop, and the keyboard
// interface users of the device expect: Tab and Shift+Tab through the tab
// order, arrows within a group, Enter for the focused push button, else the
// default one, else IDOK, and Escape for IDCANCEL.
#include "gwes/dialog_manager.h"

#include "gwes/thread_queue.h"
#include "gwes/window_class.h"

#include <algorithm>

namespace handheld::gwes {

namespace {

bool IsShownAndEnabled(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    return state && (state->style & WS_VISIBLE) && !(state->style & WS_DISABLED);
}

// A tab stop takes the focus from Tab and Shift+Tab.
bool IsTabStop(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    return IsShownAndEnabled(window) && (state->style & WS_TABSTOP) &&
           SendMessageW(window, WM_GETDLGCODE, 0, 0) != DLGC_STATIC;
}

HWND FirstTabStop(HWND dialog) {
    for (HWND child : ChildrenOf(dialog))
        if (IsTabStop(child))
            return child;
    return NULL;
}

// The next (or previous) control after `from` among those that `accept`,
// wrapping around; `from` itself when there is no other.
template <typename Accept>
HWND Neighbour(const std::vector<HWND>& controls, HWND from, bool backwards, Accept accept) {
    if (controls.empty())
        return from;
    auto at = std::find(controls.begin(), controls.end(), from);
    size_t start = at == controls.end() ? (backwards ? 0 : controls.size() - 1)
                                        : static_cast<size_t>(at - controls.begin());
    for (size_t step = 1; step <= controls.size(); ++step) {
        size_t i = backwards ? (start + controls.size() - step) % controls.size()
                             : (start + step) % controls.size();
        if (accept(controls[i]))
            return controls[i];
    }
    return from;
}

// The controls of the group that `control` belongs to: from the nearest
// WS_GROUP at or before it to the next WS_GROUP.
std::vector<HWND> GroupOf(HWND dialog, HWND control) {
    std::vector<HWND> all = ChildrenOf(dialog), group;
    for (HWND child : all) {
        std::optional<WindowFacts> state = FindWindowFacts(child);
        if (state && (state->style & WS_GROUP)) {
            if (std::find(group.begin(), group.end(), control) != group.end())
                break;
            group.clear();
        }
        group.push_back(child);
    }
    return group;
}

bool IsWithin(HWND window, HWND dialog) {
    for (; window; window = GetParent(window))
        if (window == dialog)
            return true;
    return false;
}

void SendCommand(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKELONG(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The dialog's default push button: the first visible child with the
// BS_DEFPUSHBUTTON style, as DM_GETDEFID answers it when the dialog
// procedure does not.
LRESULT DefaultButtonId(HWND dialog) {
    for (HWND child : ChildrenOf(dialog)) {
        std::optional<WindowFacts> state = FindWindowFacts(child);
        if (state && (state->style & WS_VISIBLE) &&
            (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            return MAKELONG(GetDlgCtrlID(child), DC_HASDEFID);
    }
    return 0;
}

// Enter presses the push button that has the focus, since on the device a
// focused push button stands in for the default one; elsewhere it presses
// the default push button, or gives IDOK when the dialog has none. A default
// button that is disabled cannot be pressed, so Enter then does nothing.
void PressEnter(HWND dialog, HWND focus, LRESULT focusCode) {
    if (focus && focus != dialog && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        SendCommand(dialog, GetDlgCtrlID(focus));
        return;
    }
    LRESULT defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(defaultId) != DC_HASDEFID) {
        SendCommand(dialog, IDOK);
        return;
    }
    int id = LOWORD(defaultId);
    HWND button = GetDlgItem(dialog, id);
    if (!button || IsWindowEnabled(button))
        SendCommand(dialog, id);
}

// The dialog manager's part of a key press; true when it used the key.
bool HandleDialogKey(HWND dialog, const MSG& message) {
    WPARAM key = message.wParam;
    LRESULT wants = SendMessageW(message.hwnd, WM_GETDLGCODE, key, 0);
    bool down = message.message == WM_KEYDOWN;
    switch (key) {
    case VK_TAB:
        if (wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
            return false;
        if (down) {
            HWND next =
                Neighbour(ChildrenOf(dialog), ThreadFocus(), IsKeyDown(VK_SHIFT), IsTabStop);
            if (next)
                SetFocus(next);
        }
        return true;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        if (wants & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))
            return false;
        // The next control of the group that is shown and enabled, as
        // GetNextDlgGroupItem finds it, whatever its kind: a label that
        // begins the group takes the focus too.
        if (down) {
            bool backwards = key == VK_LEFT || key == VK_UP;
            HWND next = Neighbour(GroupOf(dialog, ThreadFocus()), ThreadFocus(), backwards,
                                  IsShownAndEnabled);
            if (next)
                SetFocus(next);
        }
        return true;
    case VK_RETURN:
        if (wants & DLGC_WANTALLKEYS)
            return false;
        if (down)
            PressEnter(dialog, message.hwnd, wants);
        return true;
    case VK_ESCAPE:
        if (wants & DLGC_WANTALLKEYS)
            return false;
        if (down)
            SendCommand(dialog, IDCANCEL);
        return true;
    default:
        return false;
    }
}

bool IsInput(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP ||
           (message >= WM_MOUSEMOVE && message <= WM_LBUTTONUP);
}

} // namespace

void AttachDialogProcedure(HWND window, DLGPROC proc) {
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    UpdateWindow(window, [&](WindowState& s) { s.extra = state; });
}

LRESULT CALLBACK DialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<DialogState> dialog = ExtraOf<DialogState>(window);
    BOOL handled = dialog && dialog->proc ? dialog->proc(window, message, wParam, lParam) : FALSE;
    if (message == WM_INITDIALOG)
        return handled;
    if (handled)
        return handled;
    switch (message) {
    case WM_CLOSE:
        // A dialog is closed as if its Cancel command was given.
        SendCommand(window, IDCANCEL);
        return 0;
    case WM_SHOWWINDOW:
    case WM_ACTIVATE:
        // Hidden or deactivated, the dialog keeps which of its controls had
        // the focus; activated again, it gives the focus back to it.
        if (dialog && (message == WM_SHOWWINDOW ? !wParam : LOWORD(wParam) == 0)) {
            HWND focus = ThreadFocus();
            if (focus && focus != window && IsWithin(focus, window))
                dialog->savedFocus = focus;
        } else if (dialog && message == WM_ACTIVATE && dialog->savedFocus &&
                   IsWindow(dialog->savedFocus) && IsWithin(dialog->savedFocus, window)) {
            SetFocus(dialog->savedFocus);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case DM_GETDEFID:
        return DefaultButtonId(window);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

INT_PTR RunModalDialog(HWND dialog, HWND owner, LPARAM initParam) {
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);

    HWND firstFocus = FirstTabStop(dialog);
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstFocus), initParam)) {
        // The dialog may have changed which controls are enabled meanwhile.
        HWND focus = FirstTabStop(dialog);
        if (focus)
            SetFocus(focus);
    }
    std::shared_ptr<DialogState> state = ExtraOf<DialogState>(dialog);
    if (state && !state->ended)
        ShowWindow(dialog, SW_SHOW);

    while (state && !state->ended) {
        MSG message;
        if (!GetMessageW(&message, NULL, 0, 0)) {
            PostQuitMessage(static_cast<int>(message.wParam)); // for the loop outside
            break;
        }
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    INT_PTR result = state ? state->result : -1;
    DestroyWindow(dialog);
    ReleaseSyncMarkers();
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    return result;
}

} // namespace handheld::gwes

using namespace handheld::gwes;

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    std::shared_ptr<DialogState> state = ExtraOf<DialogState>(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    PostMessageW(dialog, WM_NULL, 0, 0); // wake the modal loop
    return TRUE;
}

BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG message) {
    if (!message || !message->hwnd || !IsWithin(message->hwnd, dialog))
        return FALSE;
    // Disabled controls take no input.
    if (IsInput(message->message) && !IsWindowEnabled(message->hwnd))
        return TRUE;
    if ((message->message == WM_KEYDOWN || message->message == WM_KEYUP) &&
        HandleDialogKey(dialog, *message))
        return TRUE;
    DispatchMessageW(message);
    return TRUE;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int controlId, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    HWND control = GetDlgItem(dialog, controlId);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}
