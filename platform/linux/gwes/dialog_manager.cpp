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

// A tab stop takes the focus from Tab and Shift+Tab: "the next control that
// is visible, not disabled, and that has the WS_TABSTOP style", of whatever
// kind, a static included.
bool IsTabStop(HWND window) {
    std::optional<WindowFacts> state = FindWindowFacts(window);
    return state && IsShownAndEnabled(window) && (state->style & WS_TABSTOP);
}

// "The control receiving the default input focus is always the first
// control specified in the template that is visible, not disabled, and has
// the WS_TABSTOP style. If no such control exists, the system sets the
// default input focus to the first control in the template."
HWND DefaultFocus(HWND dialog) {
    std::vector<HWND> controls = ChildrenOf(dialog);
    for (HWND child : controls)
        if (IsTabStop(child))
            return child;
    return controls.empty() ? NULL : controls.front();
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
        // GetNextDlgGroupItem finds it; "The system then moves the input
        // focus to control if it is not a static control."
        if (down) {
            bool backwards = key == VK_LEFT || key == VK_UP;
            HWND next = Neighbour(GroupOf(dialog, ThreadFocus()), ThreadFocus(), backwards,
                                  IsShownAndEnabled);
            if (next && !(SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_STATIC))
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

namespace {

// "Saves a handle to the control having the input focus if the dialog box
// is being hidden", or deactivated.
void SaveFocus(HWND dialog, DialogState& state) {
    HWND focus = ThreadFocus();
    if (focus && focus != dialog && IsWithin(focus, dialog))
        state.savedFocus = focus;
}

// "Restores the input focus to the control identified by the previously
// saved handle if the dialog box is activated"; false when none is saved.
bool RestoreFocus(HWND dialog, const DialogState& state) {
    if (!state.savedFocus || !IsWindow(state.savedFocus) || !IsWithin(state.savedFocus, dialog))
        return false;
    SetFocus(state.savedFocus);
    return true;
}

// The dialog itself was given the focus: "Sets the input focus to the
// control identified by a previously saved control window handle. If no
// such handle exists, the procedure sets the input focus to the first
// control in the dialog box template that is visible, not disabled, and has
// the WS_TABSTOP style. If no such control exists, the procedure sets the
// input focus to the first control in the template."
void OnSetFocus(HWND dialog, const DialogState& state) {
    if (!RestoreFocus(dialog, state))
        if (HWND first = DefaultFocus(dialog))
            SetFocus(first);
}

// "Posts the BN_CLICKED notification message to the dialog box, specifying
// IDCANCEL as the control identifier. If the dialog box has an IDCANCEL
// control identifier and the control is currently disabled, the procedure
// sounds a warning and does not post the message."
void OnClose(HWND dialog) {
    HWND cancel = FirstWindowWhere(dialog, [](const WindowState& s) { return s.id == IDCANCEL; });
    if (cancel && !IsWindowEnabled(cancel))
        return;
    PostMessageW(dialog, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(cancel));
}

} // namespace

// The dialog class's procedure: the dialog procedure first, then, for a
// message it did not handle, the dialog manager's defaults.
LRESULT CALLBACK DialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<DialogState> dialog = ExtraOf<DialogState>(window);
    BOOL handled = dialog && dialog->proc ? dialog->proc(window, message, wParam, lParam) : FALSE;
    // The procedure's TRUE says it handled the message, and is no answer of
    // it, but for WM_INITDIALOG's: "If the dialog box procedure processes a
    // message that requires a specific return value, the dialog box
    // procedure should set the desired return value by calling
    // SetWindowLong(hwndDlg, DWL_MSGRESULT, lResult)", which no procedure
    // here does, so a handled message answers zero.
    if (message == WM_INITDIALOG)
        return handled;
    if (handled)
        return 0;
    if (!dialog)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:
        OnClose(window);
        return 0;
    case WM_SHOWWINDOW:
        if (!wParam)
            SaveFocus(window, *dialog);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            SaveFocus(window, *dialog);
        else
            RestoreFocus(window, *dialog);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETFOCUS:
        OnSetFocus(window, *dialog);
        return 0;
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

    // "If the dialog box procedure returns TRUE, the system automatically
    // sets the input focus to the control whose window handle is in the
    // wParam parameter", which is "always the first control specified in
    // the template that is visible, not disabled, and has the WS_TABSTOP
    // style": one the procedure has hidden or disabled meanwhile is that no
    // longer, and the first that is now takes it.
    HWND defaultFocus = DefaultFocus(dialog);
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(defaultFocus), initParam)) {
        if (defaultFocus && !IsShownAndEnabled(defaultFocus))
            defaultFocus = DefaultFocus(dialog);
        if (defaultFocus)
            SetFocus(defaultFocus);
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
