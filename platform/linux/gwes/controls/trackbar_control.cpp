// The trackbar control ("msctls_trackbar32"), horizontal: a thumb on a
// channel between a minimum and a maximum. Its procedure follows the
// trackbar's default message processing, one handler a row: keys move the
// thumb by a line (arrows), a page (PageUp/PageDown) or to an end
// (Home/End); the stylus drags the thumb, or pages it towards a press on the
// channel and on, while the press is held, until it reaches the stylus.
// Every move tells the parent through WM_HSCROLL with the move's code:
// TB_THUMBTRACK while dragging, the key's or the page's code, and at the end
// of a track TB_THUMBPOSITION (after a drag that tracked) and TB_ENDTRACK.
#include "gwes/controls/trackbar_geometry.h"
#include "gwes/input.h"
#include "gwes/screen.h"
#include "gwes/window_class.h"
#include "gwes/window_table.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

namespace handheld::gwes {

namespace {

// A press held on the channel pages again after a pause, then steadily, as
// a held key repeats on the device.
constexpr UINT_PTR kPagingTimer = 1;
constexpr UINT kFirstRepeatMs = 500;
constexpr UINT kRepeatMs = 100;

struct TrackbarState : WindowExtra {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int lineSize = 1;
    int pageSize = -1; // a fifth of the range until set

    // What the stylus holds: nothing, the thumb (a drag), or the channel on
    // one side of the thumb (paging towards the stylus).
    enum class Hold { None, Thumb, Channel } hold = Hold::None;
    int grabOffset = 0;    // from the thumb's centre to where the stylus took it
    bool tracked = false;  // TB_THUMBTRACK was sent and TB_THUMBPOSITION not yet
    bool pagingUp = false; // the channel held lies towards the minimum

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

// "For the TB_THUMBPOSITION and TB_THUMBTRACK notification codes, the
// high-order word of the wParam parameter specifies the position of the
// slider. For all other notification codes, the high-order word is zero."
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

void PageTowards(HWND window, TrackbarState& bar, bool up) {
    MoveBy(window, bar, up ? TB_PAGEUP : TB_PAGEDOWN,
           std::int64_t(bar.position) + (up ? -bar.Page() : bar.Page()));
}

int PointX(LPARAM point) {
    return static_cast<short>(LOWORD(point));
}
int PointY(LPARAM point) {
    return static_cast<short>(HIWORD(point));
}

// The end of a track, when the stylus lets go or loses the capture: the
// thumb's position if a drag has tracked it ("if necessary"), and the end
// of the track always.
void EndTrack(HWND window, TrackbarState& bar) {
    KillTimer(window, kPagingTimer);
    bar.hold = TrackbarState::Hold::None;
    if (bar.tracked) {
        bar.tracked = false;
        Notify(window, TB_THUMBPOSITION, bar.position);
    }
    Notify(window, TB_ENDTRACK, bar.position);
}

// WM_KEYDOWN: "Processes the direction keys and sends the TB_TOP, TB_BOTTOM,
// TB_PAGEUP, TB_PAGEDOWN, TB_LINEUP, and TB_LINEDOWN notification codes".
void OnKeyDown(HWND window, TrackbarState& bar, WPARAM key) {
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        MoveBy(window, bar, TB_LINEUP, std::int64_t(bar.position) - bar.lineSize);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        MoveBy(window, bar, TB_LINEDOWN, std::int64_t(bar.position) + bar.lineSize);
        break;
    case VK_PRIOR:
        PageTowards(window, bar, true);
        break;
    case VK_NEXT:
        PageTowards(window, bar, false);
        break;
    case VK_HOME:
        MoveBy(window, bar, TB_TOP, bar.minimum);
        break;
    case VK_END:
        MoveBy(window, bar, TB_BOTTOM, bar.maximum);
        break;
    default:
        break;
    }
}

// WM_KEYUP: "Sends the TB_ENDTRACK notification code if the key was one of
// the direction keys."
void OnKeyUp(HWND window, const TrackbarState& bar, WPARAM key) {
    switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
        Notify(window, TB_ENDTRACK, bar.position);
        break;
    default:
        break;
    }
}

// WM_LBUTTONDOWN: "Sets the focus and the mouse capture to the trackbar.
// When necessary, it sets a timer that determines how quickly the slider
// moves toward the mouse cursor when the user holds down the mouse button".
void OnLButtonDown(HWND window, TrackbarState& bar, LPARAM point) {
    SetFocus(window);
    SetCapture(window);
    TrackbarGeometry g = Layout(window);
    RECT thumb = ThumbRect(g, bar.minimum, bar.maximum, bar.position);
    int x = PointX(point), y = PointY(point);
    if (x >= thumb.left && x < thumb.right && y >= thumb.top && y < thumb.bottom) {
        bar.hold = TrackbarState::Hold::Thumb;
        bar.grabOffset = x - ThumbCentreX(g, bar.minimum, bar.maximum, bar.position);
        return;
    }
    bar.hold = TrackbarState::Hold::Channel;
    bar.pagingUp = x < ThumbCentreX(g, bar.minimum, bar.maximum, bar.position);
    PageTowards(window, bar, bar.pagingUp);
    SetTimer(window, kPagingTimer, kFirstRepeatMs, nullptr);
}

// WM_MOUSEMOVE: "Moves the slider and sends the TB_THUMBTRACK notification
// code when tracking the mouse".
void OnMouseMove(HWND window, TrackbarState& bar, LPARAM point) {
    if (bar.hold != TrackbarState::Hold::Thumb)
        return;
    int position =
        PositionAtX(Layout(window), bar.minimum, bar.maximum, PointX(point) - bar.grabOffset);
    if (position == bar.position)
        return;
    bar.position = position;
    bar.tracked = true;
    Notify(window, TB_THUMBTRACK, position);
}

// WM_TIMER, while the stylus holds the channel: the thumb pages on towards
// the stylus, where the stylus is now, and stops once it has reached it or
// the end of the channel.
void OnTimer(HWND window, TrackbarState& bar, WPARAM id) {
    if (id != kPagingTimer)
        return;
    if (bar.hold != TrackbarState::Hold::Channel) {
        KillTimer(window, kPagingTimer);
        return;
    }
    POINT stylus = ScreenToClientPoint(window, StylusPosition());
    TrackbarGeometry g = Layout(window);
    RECT thumb = ThumbRect(g, bar.minimum, bar.maximum, bar.position);
    bool beyond = bar.pagingUp ? stylus.x < thumb.left : stylus.x >= thumb.right;
    bool atTheEnd = bar.position == (bar.pagingUp ? bar.minimum : bar.maximum);
    if (!beyond || atTheEnd) {
        KillTimer(window, kPagingTimer);
        return;
    }
    PageTowards(window, bar, bar.pagingUp);
    SetTimer(window, kPagingTimer, kRepeatMs, nullptr);
}

// WM_LBUTTONUP: "Releases the mouse capture and terminates the timer if one
// was set during WM_LBUTTONDOWN processing. It sends the TB_THUMBPOSITION
// notification code, if necessary. It always sends the TB_ENDTRACK
// notification code." The release tells the trackbar it lost the capture,
// which ends the track first; TB_ENDTRACK then comes once more.
void OnLButtonUp(HWND window, TrackbarState& bar) {
    if (GetCapture() == window)
        ReleaseCapture();
    EndTrack(window, bar);
}

// WM_CAPTURECHANGED: "Kills the timer if one was set during WM_LBUTTONDOWN
// processing and sends the TB_THUMBPOSITION notification code, if necessary.
// It always sends the TB_ENDTRACK notification code."
void OnCaptureChanged(HWND window, TrackbarState& bar) {
    EndTrack(window, bar);
}

LRESULT SetPageSize(TrackbarState& bar, LPARAM size) {
    int old = bar.Page();
    bar.pageSize = static_cast<int>(size);
    return old;
}

LRESULT SetLineSize(TrackbarState& bar, LPARAM size) {
    int old = bar.lineSize;
    bar.lineSize = static_cast<int>(size);
    return old;
}

void SetRange(TrackbarState& bar, int minimum, int maximum) {
    bar.minimum = minimum;
    bar.maximum = maximum;
    bar.position = bar.Clamp(bar.position);
}

} // namespace

LRESULT CALLBACK TrackbarControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NoteChangeAfter note(message);
    if (message == WM_CREATE) {
        UpdateWindow(window, [](WindowState& s) { s.extra = std::make_shared<TrackbarState>(); });
        return 0;
    }
    std::shared_ptr<TrackbarState> bar = ExtraOf<TrackbarState>(window);
    if (!bar)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case TBM_GETPOS:
        return bar->position;
    case TBM_GETRANGEMIN:
        return bar->minimum;
    case TBM_GETRANGEMAX:
        return bar->maximum;
    case TBM_SETPOS:
        // A position set by the program is not the user's move: nobody is told.
        bar->position = bar->Clamp(static_cast<int>(lParam));
        return 0;
    case TBM_SETRANGE:
        SetRange(*bar, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case TBM_SETRANGEMIN:
        SetRange(*bar, static_cast<int>(lParam), bar->maximum);
        return 0;
    case TBM_SETRANGEMAX:
        SetRange(*bar, bar->minimum, static_cast<int>(lParam));
        return 0;
    case TBM_SETPAGESIZE:
        return SetPageSize(*bar, lParam);
    case TBM_GETPAGESIZE:
        return bar->Page();
    case TBM_SETLINESIZE:
        return SetLineSize(*bar, lParam);
    case TBM_GETLINESIZE:
        return bar->lineSize;
    case WM_KEYDOWN:
        OnKeyDown(window, *bar, wParam);
        return 0;
    case WM_KEYUP:
        OnKeyUp(window, *bar, wParam);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(window, *bar, lParam);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(window, *bar, lParam);
        return 0;
    case WM_TIMER:
        OnTimer(window, *bar, wParam);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(window, *bar);
        return 0;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(window, *bar);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace handheld::gwes

void WINAPI InitCommonControls(void) {
    handheld::gwes::RegisterWindowClass(TRACKBAR_CLASSW, handheld::gwes::TrackbarControlProc);
}
