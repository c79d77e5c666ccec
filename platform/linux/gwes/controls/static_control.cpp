// The static control: a line of text. It takes neither focus nor input.
#include "gwes/window_class.h"

namespace handheld::gwes {

LRESULT CALLBACK StaticControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE)
        return DLGC_STATIC;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace handheld::gwes
