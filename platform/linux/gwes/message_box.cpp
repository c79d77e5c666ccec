// Message boxes: a small dialog titled by its caption, with the text and an
// OK button (id IDOK), run modally like any dialog. The icon its type asks
// for (MB_ICONERROR) stands at the left of the text, a static of its own.
#include "gwes/controls/static_icon.h"
#include "gwes/dialog_manager.h"
#include "gwes/screen.h"
#include "gwes/spy.h"
#include "formats/message_text.h"

#include "base/text.h"

using namespace handheld::gwes;

namespace {

BOOL CALLBACK MessageBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // Escape dismisses the box too; the only answer it has is OK.
        EndDialog(window, IDOK);
        return TRUE;
    }
    return FALSE;
}

HMENU ControlId(int id) {
    return reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id));
}

constexpr UINT kIconTypes = 0xF0; // MB_ICONMASK
constexpr int kIconSize = 20;
constexpr int kMargin = 8;

SystemIcon IconOf(UINT type) {
    return (type & kIconTypes) == MB_ICONERROR ? SystemIcon::Error : SystemIcon::None;
}

} // namespace

namespace {

int RunMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Across the work area, as tall as a few lines of text and the button.
    RECT work = WorkArea();
    const int width = work.right - work.left - 16, height = 120;
    const int left = work.left + 8, top = work.top + (work.bottom - work.top - height) / 2;
    HWND box = CreateWindowExW(0, L"Dialog", caption ? caption : L"Error",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU, left, top, width, height, owner,
                               NULL, NULL, NULL);
    if (!box)
        return 0;
    AttachDialogProcedure(box, MessageBoxProc);
    int textLeft = kMargin;
    if (SystemIcon icon = IconOf(type); icon != SystemIcon::None) {
        HWND shown =
            CreateWindowExW(0, L"static", L"", WS_CHILD | WS_VISIBLE | kIconStatic, kMargin,
                            kMargin, kIconSize, kIconSize, box, ControlId(0xFFFF), NULL, NULL);
        SetStaticIcon(shown, icon);
        textLeft += kIconSize + kMargin;
    }
    CreateWindowExW(0, L"static", text ? text : L"", WS_CHILD | WS_VISIBLE | SS_LEFT, textLeft,
                    kMargin, width - textLeft - kMargin, height - 52, box, ControlId(0xFFFF), NULL,
                    NULL);
    CreateWindowExW(0, L"button", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                    (width - 60) / 2, height - 36, 60, 24, box, ControlId(IDOK), NULL, NULL);
    // A message box on the handheld always comes to the front, whatever
    // else its type asks.
    return static_cast<int>(RunModalDialog(box, owner, 0));
}

} // namespace

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    SpiedLine call =
        SpyCall("MessageBoxW", caption ? caption : L"",
                MessageBoxWords(handheld::WideToUtf8(text ? text : L"").c_str(),
                                handheld::WideToUtf8(caption ? caption : L"").c_str(), type));
    int result = RunMessageBox(owner, text, caption, type);
    SpyCallReturned(call, std::to_string(result));
    return result;
}
