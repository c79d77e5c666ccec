// The trackbar control ("msctls_trackbar32"), horizontal: a thumb on a
// channel between a minimum and a maximum. Keys move it by a line (arrows),
// a page (PageUp/PageDown) or to an end (Home/End); the stylus drags the
// thumb or pages towards a tap on the channel. Every move tells the parent
// through WM_HSCROLL with the scroll code a real trackbar sends: the move's
// own code, TB_THUMBTRACK while dragging, TB_THUMBPOSITION and TB_ENDTRACK
// when the thumb is let go, TB_ENDTRACK when a key or a page tap ends.
#include "gwes/controls/trackbar_geometry.h"
#include "gwes/screen.h"
#include "gwes/thread_queue.h"
#include "gwes/window_class.h"
#include "gwes/window_table.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

namespace handheld::gwes {

namespace {

struct TrackbarState : WindowExtra {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int lineSize = 1;
    int pageSize = -1; // a fifth of the range until set
    bool dragging = false;
    int grabOffset = 0; // from the thumb's centre to where the stylus took it
    bool paging = false;

    // Positions are moved and clamped in 64 bits: a range may span all the
    // ints, and a step from an end must not wrap round to the other.
    int Page() const {
        return pageSize > 0 ? pageSize
                            : static_cast<int>(
                                  std::max<std::int64_t>(1, (std::int64_t(maximum) - minimum) / 5));
    }
    int Clamp(std::int64_t p) const {
        return static_cast<int>(std::clamp<std::int64_t>(p, minimum, std::max(minimum, maximum)));
    }
};

TrackbarGeometry Layout(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return TrackbarLayout(client.right, client.bottom);
}

void Notify(HWND window, int code, int position) {
    HWND parent = GetParent(window);
    WPARAM wParam = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? MAKELONG(code, position)
                                                                        : static_cast<WPARAM>(code);
    if (parent)
        SendMessageW(parent, WM_HSCROLL, wParam, reinterpret_cast<LPARAM>(window));
}

void MoveBy(HWND window, TrackbarState& bar, int code, std::int64_t newPosition) {
    bar.position = bar.Clamp(newPosition);
    Notify(window, code, bar.position);
}

bool KeyMove(HWND window, TrackbarState& bar, WPARAM key) {
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        MoveBy(window, bar, TB_LINEUP, std::int64_t(bar.position) - bar.lineSize);
        return true;
    case VK_RIGHT:
    case VK_DOWN:
        MoveBy(window, bar, TB_LINEDOWN, std::int64_t(bar.position) + bar.lineSize);
        return true;
    case VK_PRIOR:
        MoveBy(window, bar, TB_PAGEUP, std::int64_t(bar.position) - bar.Page());
        return true;
    case VK_NEXT:
        MoveBy(window, bar, TB_PAGEDOWN, std::int64_t(bar.position) + bar.Page());
        return true;
    case VK_HOME:
        MoveBy(window, bar, TB_TOP, bar.minimum);
        return true;
    case VK_END:
        MoveBy(window, bar, TB_BOTTOM, bar.maximum);
        return true;
    default:
        return false;
    }
}

bool IsMoveKey(WPARAM key) {
    return key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN || key == VK_PRIOR ||
           key == VK_NEXT || key == VK_HOME || key == VK_END;
}

int PointX(LPARAM point) {
    return static_cast<short>(LOWORD(point));
}
int PointY(LPARAM point) {
    return static_cast<short>(HIWORD(point));
}

} // namespace

LRESULT CALLBACK TrackbarControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NoteChangeAfter note(message);
    std::shared_ptr<TrackbarState> bar = ExtraOf<TrackbarState>(window);
    if (!bar && message != WM_CREATE)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        UpdateWindow(window, [](WindowState& s) { s.extra = std::make_shared<TrackbarState>(); });
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case TBM_GETPOS:
        return bar->position;
    case TBM_GETRANGEMIN:
        return bar->minimum;
    case TBM_GETRANGEMAX:
        return bar->maximum;
    case TBM_SETPOS:
        bar->position = bar->Clamp(static_cast<int>(lParam));
        return 0;
    case TBM_SETRANGE:
        bar->minimum = static_cast<short>(LOWORD(lParam));
        bar->maximum = static_cast<short>(HIWORD(lParam));
        bar->position = bar->Clamp(bar->position);
        return 0;
    case TBM_SETRANGEMIN:
        bar->minimum = static_cast<int>(lParam);
        bar->position = bar->Clamp(bar->position);
        return 0;
    case TBM_SETRANGEMAX:
        bar->maximum = static_cast<int>(lParam);
        bar->position = bar->Clamp(bar->position);
        return 0;
    case TBM_SETPAGESIZE: {
        int old = bar->Page();
        bar->pageSize = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETPAGESIZE:
        return bar->Page();
    case TBM_SETLINESIZE: {
        int old = bar->lineSize;
        bar->lineSize = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETLINESIZE:
        return bar->lineSize;
    case WM_KEYDOWN:
        KeyMove(window, *bar, wParam);
        return 0;
    case WM_KEYUP:
        if (IsMoveKey(wParam))
            Notify(window, TB_ENDTRACK, bar->position);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        TrackbarGeometry g = Layout(window);
        RECT thumb = ThumbRect(g, bar->minimum, bar->maximum, bar->position);
        int x = PointX(lParam), y = PointY(lParam);
        SetThreadCapture(window);
        if (x >= thumb.left && x < thumb.right && y >= thumb.top && y < thumb.bottom) {
            bar->dragging = true;
            bar->grabOffset = x - ThumbCentreX(g, bar->minimum, bar->maximum, bar->position);
        } else {
            // A tap on the channel pages towards it.
            bar->paging = true;
            bool left = x < ThumbCentreX(g, bar->minimum, bar->maximum, bar->position);
            MoveBy(window, *bar, left ? TB_PAGEUP : TB_PAGEDOWN,
                   std::int64_t(bar->position) + (left ? -bar->Page() : bar->Page()));
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (bar->dragging) {
            TrackbarGeometry g = Layout(window);
            int position =
                PositionAtX(g, bar->minimum, bar->maximum, PointX(lParam) - bar->grabOffset);
            if (position != bar->position) {
                bar->position = position;
                Notify(window, TB_THUMBTRACK, position);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (ThreadCapture() == window)
            SetThreadCapture(NULL);
        if (bar->dragging) {
            bar->dragging = false;
            Notify(window, TB_THUMBPOSITION, bar->position);
            Notify(window, TB_ENDTRACK, bar->position);
        } else if (bar->paging) {
            bar->paging = false;
            Notify(window, TB_ENDTRACK, bar->position);
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace handheld::gwes

void WINAPI InitCommonControls(void) {
    handheld::gwes::RegisterWindowClass(TRACKBAR_CLASSW, handheld::gwes::TrackbarControlProc);
}
