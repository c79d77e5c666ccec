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
HWND NextControl(const std::vector<HWND>& controls, HWND from, bool backwards, Accept accept) {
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

// Tells the dialog that the control `id` was clicked, as the button would.
void SendClicked(HWND dialog, int id) {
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

// Tab and Shift+Tab: the focus to the next (previous) tab stop.
void MoveFocusInTabOrder(HWND dialog, bool backwards) {
    HWND next = NextControl(ChildrenOf(dialog), ThreadFocus(), backwards, IsTabStop);
    if (next)
        SetFocus(next);
}

// The arrows: the next control of the group that is shown and enabled, as
// GetNextDlgGroupItem finds it; "The system then moves the input focus to
// control if it is not a static control."
void MoveFocusInGroup(HWND dialog, bool backwards) {
    HWND next =
        NextControl(GroupOf(dialog, ThreadFocus()), ThreadFocus(), backwards, IsShownAndEnabled);
    if (next && !(SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_STATIC))
        SetFocus(next);
}

// Enter presses the push button that has the focus, since on the device a
// focused push button stands in for the default one; elsewhere it presses
// the default push button, or gives IDOK when the dialog has none. A default
// button that is disabled cannot be pressed, so Enter then does nothing.
void PressEnter(HWND dialog, HWND focus, LRESULT focusCode) {
    if (focus && focus != dialog && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        SendClicked(dialog, GetDlgCtrlID(focus));
        return;
    }
    LRESULT defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(defaultId) != DC_HASDEFID) {
        SendClicked(dialog, IDOK);
        return;
    }
    int id = LOWORD(defaultId);
    HWND button = GetDlgItem(dialog, id);
    if (!button || IsWindowEnabled(button))
        SendClicked(dialog, id);
}

// The dialog manager's part of a key press; true when it used the key. A
// control that asks for a key through WM_GETDLGCODE keeps it. The move or
// the press happens on the key going down; its release is used up too.
bool HandleDialogKey(HWND dialog, const MSG& message) {
    WPARAM key = message.wParam;
    LRESULT wants = SendMessageW(message.hwnd, WM_GETDLGCODE, key, 0);
    bool down = message.message == WM_KEYDOWN;
    switch (key) {
    case VK_TAB:
        if (wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
            return false;
        if (down)
            MoveFocusInTabOrder(dialog, IsKeyDown(VK_SHIFT));
        return true;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        if (wants & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))
            return false;
        if (down)
            MoveFocusInGroup(dialog, key == VK_LEFT || key == VK_UP);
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
            SendClicked(dialog, IDCANCEL);
        return true;
    default:
        return false;
    }
}

bool IsKeyOrStylusMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP ||
           (message >= WM_MOUSEMOVE && message <= WM_LBUTTONUP);
}

// "Saves a handle to the control having the input focus if the dialog box
// is being hidden", or deactivated: the focus it will come back to.
void SaveDialogFocus(HWND dialog, DialogState& state) {
    HWND focus = ThreadFocus();
    if (focus && focus != dialog && IsWithin(focus, dialog))
        state.savedFocus = focus;
}

// "Restores the input focus to the control identified by the previously
// saved handle if the dialog box is activated"; false when none is saved,
// or the saved control is gone.
bool RestoreDialogFocus(HWND dialog, const DialogState& state) {
    if (!state.savedFocus || !IsWindow(state.savedFocus) || !IsWithin(state.savedFocus, dialog))
        return false;
    SetFocus(state.savedFocus);
    return true;
}

// "Posts the BN_CLICKED notification message to the dialog box, specifying
// IDCANCEL as the control identifier. If the dialog box has an IDCANCEL
// control identifier and the control is currently disabled, the procedure
// sounds a warning and does not post the message."
LRESULT DialogOnClose(HWND dialog) {
    HWND cancel = FirstWindowWhere(dialog, [](const WindowState& s) { return s.id == IDCANCEL; });
    if (cancel && !IsWindowEnabled(cancel))
        return 0;
    PostMessageW(dialog, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(cancel));
    return 0;
}

// Hiding the dialog saves its focus; the window's default processing
// follows.
LRESULT DialogOnShowWindow(HWND dialog, DialogState& state, WPARAM shown, LPARAM reason) {
    if (!shown)
        SaveDialogFocus(dialog, state);
    return DefWindowProcW(dialog, WM_SHOWWINDOW, shown, reason);
}

// Deactivation saves the dialog's focus and activation restores it. The
// window's default processing follows: when no control of the dialog has
// the focus, it gives it to the dialog, whose WM_SETFOCUS passes it on.
LRESULT DialogOnActivate(HWND dialog, DialogState& state, WPARAM activation, LPARAM other) {
    if (LOWORD(activation) == WA_INACTIVE)
        SaveDialogFocus(dialog, state);
    else
        RestoreDialogFocus(dialog, state);
    return DefWindowProcW(dialog, WM_ACTIVATE, activation, other);
}

// The dialog itself was given the focus: "Sets the input focus to the
// control identified by a previously saved control window handle. If no
// such handle exists, the procedure sets the input focus to the first
// control in the dialog box template that is visible, not disabled, and has
// the WS_TABSTOP style. If no such control exists, the procedure sets the
// input focus to the first control in the template."
LRESULT DialogOnSetFocus(HWND dialog, const DialogState& state) {
    if (!RestoreDialogFocus(dialog, state))
        if (HWND first = DefaultFocus(dialog))
            SetFocus(first);
    return 0;
}

LRESULT DialogOnGetDefId(HWND dialog) {
    return DefaultButtonId(dialog);
}

// Sends WM_INITDIALOG with the default focus. "If the dialog box procedure
// returns TRUE, the system automatically sets the input focus to the
// control whose window handle is in the wParam parameter", which is "always
// the first control specified in the template that is visible, not
// disabled, and has the WS_TABSTOP style": a control the procedure hides or
// disables as it initialises the dialog loses that place to the first that
// still qualifies.
void InitialiseDialog(HWND dialog, LPARAM initParam) {
    HWND defaultFocus = DefaultFocus(dialog);
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(defaultFocus), initParam)) {
        if (defaultFocus && !IsShownAndEnabled(defaultFocus))
            defaultFocus = DefaultFocus(dialog);
        if (defaultFocus)
            SetFocus(defaultFocus);
    }
}

// The modal loop: the thread's messages, through the dialog manager, until
// EndDialog. A WM_QUIT ends it too, and is posted again for the loop
// outside.
void RunModalLoop(HWND dialog, const DialogState& state) {
    while (!state.ended) {
        MSG message;
        if (!GetMessageW(&message, NULL, 0, 0)) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

} // namespace

void AttachDialogProcedure(HWND window, DLGPROC proc) {
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    UpdateWindow(window, [&](WindowState& s) { s.extra = state; });
}

// The dialog class's procedure: the dialog procedure first, then, for a
// message it did not handle, the dialog manager's defaults.
LRESULT CALLBACK DialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<DialogState> state = ExtraOf<DialogState>(window);
    BOOL handled = state && state->proc ? state->proc(window, message, wParam, lParam) : FALSE;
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
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    DialogState& dialog = *state;
    switch (message) {
    case WM_CLOSE:
        return DialogOnClose(window);
    case WM_SHOWWINDOW:
        return DialogOnShowWindow(window, dialog, wParam, lParam);
    case WM_ACTIVATE:
        return DialogOnActivate(window, dialog, wParam, lParam);
    case WM_SETFOCUS:
        return DialogOnSetFocus(window, dialog);
    case DM_GETDEFID:
        return DialogOnGetDefId(window);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

INT_PTR RunModalDialog(HWND dialog, HWND owner, LPARAM initParam) {
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);

    InitialiseDialog(dialog, initParam);
    std::shared_ptr<DialogState> state = ExtraOf<DialogState>(dialog);
    if (state && !state->ended) {
        ShowWindow(dialog, SW_SHOW);
        RunModalLoop(dialog, *state);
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
    if (IsKeyOrStylusMessage(message->message) && !IsWindowEnabled(message->hwnd))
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
