// The static control: a line of text, or one of the system's icons
// (static_icon.h). It takes neither focus nor input.
#include "gwes/controls/static_icon.h"
#include "gwes/screen.h"
#include "gwes/window_class.h"
#include "gwes/window_table.h"

#include <memory>

namespace handheld::gwes {

namespace {

struct StaticIcon : WindowExtra {
    explicit StaticIcon(SystemIcon shown) : icon(shown) {}
    const SystemIcon icon;
};

} // namespace

bool SetStaticIcon(HWND window, SystemIcon icon) {
    auto extra = std::make_shared<StaticIcon>(icon);
    if (!UpdateWindow(window, [&](WindowState& s) { s.extra = extra; }))
        return false;
    NoteScreenChanged();
    return true;
}

SystemIcon StaticIconOf(HWND window) {
    std::shared_ptr<StaticIcon> extra = ExtraOf<StaticIcon>(window);
    return extra ? extra->icon : SystemIcon::None;
}

LRESULT CALLBACK StaticControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE)
        return DLGC_STATIC;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace handheld::gwes
