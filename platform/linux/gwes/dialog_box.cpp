// DialogBoxIndirectParamW: a dialog and its controls made from a template,
// placed in dialog units of the dialog font, then run modally.
#include "gwes/dialog_manager.h"
#include "gwes/screen.h"
#include "resources/dialog_template.h"
#include "resources/resource_table.h"

using namespace handheld::gwes;

namespace {

// A template handed over by address carries no size: one from the program's
// resources is read no further than its resource; one built in memory
// elsewhere no further than this, and a well-formed one only as far as it
// goes.
const size_t kLargestTemplate = 64 * 1024;

size_t TemplateExtent(const void* dialogTemplate) {
    size_t inResources = handheld::resources::ProgramResourceBytesFrom(dialogTemplate);
    return inResources ? inResources : kLargestTemplate;
}

// A dialog whose controls cannot all be made does not open at all.
HWND CreateFromTemplate(HINSTANCE instance, const handheld::resources::DialogTemplate& t,
                        HWND owner) {
    if (t.windowClass.kind != handheld::resources::TemplateName::Kind::None) {
        SetLastError(ERROR_NOT_SUPPORTED); // private dialog classes are not offered
        return NULL;
    }
    HWND dialog = CreateWindowExW(t.exStyle, L"Dialog", t.title.c_str(), t.style & ~WS_VISIBLE, 0,
                                  0, 0, 0, owner, NULL, instance, NULL);
    if (!dialog)
        return NULL;
    // Placed once it exists: the process's first window brings up the
    // display, which measures the dialog font that dialog units stand on.
    RECT work = WorkArea();
    RECT r = DialogUnitsToPixels(t.x, t.y, t.cx, t.cy);
    UpdateWindow(dialog, [&](WindowState& s) {
        s.rect = {work.left + r.left, work.top + r.top, work.left + r.right, work.top + r.bottom};
    });
    for (const handheld::resources::DialogItemTemplate& item : t.items) {
        RECT ir = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        const wchar_t* text = item.text.kind == handheld::resources::TemplateName::Kind::String
                                  ? item.text.text.c_str()
                                  : L"";
        HMENU id = reinterpret_cast<HMENU>(static_cast<LONG_PTR>(item.id));
        if (!CreateWindowExW(item.exStyle, item.className.c_str(), text, item.style | WS_CHILD,
                             ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, dialog, id,
                             instance, NULL)) {
            DWORD error = GetLastError();
            DestroyWindow(dialog);
            SetLastError(error);
            return NULL;
        }
    }
    return dialog;
}

} // namespace

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                       HWND owner, DLGPROC dialogProc, LPARAM initParam) {
    handheld::resources::DialogTemplate parsed;
    std::string error;
    if (!dialogTemplate || !handheld::resources::ParseDialogTemplate(
                               dialogTemplate, TemplateExtent(dialogTemplate), parsed, error)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    HWND dialog = CreateFromTemplate(instance, parsed, owner);
    if (!dialog)
        return -1;
    AttachDialogProcedure(dialog, dialogProc);
    return RunModalDialog(dialog, owner, initParam);
}
