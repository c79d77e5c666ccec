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
constexpr UINT kPagingFirstDelayMs = 500;
constexpr UINT kPagingRepeatMs = 100;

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
    int EffectivePageSize() const {
        return pageSize > 0 ? pageSize
                            : static_cast<int>(
                                  std::max<std::int64_t>(1, (std::int64_t(maximum) - minimum) / 5));
    }
    int ClampToRange(std::int64_t p) const {
        return static_cast<int>(std::clamp<std::int64_t>(p, minimum, std::max(minimum, maximum)));
    }
};

TrackbarGeometry TrackbarLayoutOf(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return TrackbarLayout(client.right, client.bottom);
}

int PointX(LPARAM point) {
    return static_cast<short>(LOWORD(point));
}
int PointY(LPARAM point) {
    return static_cast<short>(HIWORD(point));
}

// Tells the parent of a move through WM_HSCROLL. "For the TB_THUMBPOSITION
// and TB_THUMBTRACK notification codes, the high-order word of the wParam
// parameter specifies the position of the slider. For all other
// notification codes, the high-order word is zero."
void SendHScroll(HWND window, int code, int position) {
    HWND parent = GetParent(window);
    WPARAM wParam = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? MAKELONG(code, position)
                                                                        : static_cast<WPARAM>(code);
    if (parent)
        SendMessageW(parent, WM_HSCROLL, wParam, reinterpret_cast<LPARAM>(window));
}

// The user's move of the thumb to `position` (clamped to the range), told
// to the parent with the move's code.
void MoveThumbTo(HWND window, TrackbarState& bar, int code, std::int64_t position) {
    bar.position = bar.ClampToRange(position);
    SendHScroll(window, code, bar.position);
}

// A page towards the minimum (TB_PAGEUP) or the maximum (TB_PAGEDOWN).
void PageThumb(HWND window, TrackbarState& bar, bool up) {
    MoveThumbTo(window, bar, up ? TB_PAGEUP : TB_PAGEDOWN,
                std::int64_t(bar.position) +
                    (up ? -bar.EffectivePageSize() : bar.EffectivePageSize()));
}

// The end of a track, when the stylus lets go or loses the capture: the
// thumb's position if a drag has tracked it ("if necessary"), and the end
// of the track always.
void EndTrack(HWND window, TrackbarState& bar) {
    KillTimer(window, kPagingTimer);
    bar.hold = TrackbarState::Hold::None;
    if (bar.tracked) {
        bar.tracked = false;
        SendHScroll(window, TB_THUMBPOSITION, bar.position);
    }
    SendHScroll(window, TB_ENDTRACK, bar.position);
}

// A new range keeps the position within it.
void SetTrackbarRange(TrackbarState& bar, int minimum, int maximum) {
    bar.minimum = minimum;
    bar.maximum = maximum;
    bar.position = bar.ClampToRange(bar.position);
}

LRESULT TrackbarOnCreate(HWND window) {
    UpdateWindow(window, [](WindowState& s) { s.extra = std::make_shared<TrackbarState>(); });
    return 0;
}

// The arrows move the thumb; Tab and Enter stay the dialog manager's.
LRESULT TrackbarOnGetDlgCode() {
    return DLGC_WANTARROWS;
}

LRESULT TrackbarOnGetPos(const TrackbarState& bar) {
    return bar.position;
}

LRESULT TrackbarOnGetRangeMin(const TrackbarState& bar) {
    return bar.minimum;
}

LRESULT TrackbarOnGetRangeMax(const TrackbarState& bar) {
    return bar.maximum;
}

LRESULT TrackbarOnGetPageSize(const TrackbarState& bar) {
    return bar.EffectivePageSize();
}

LRESULT TrackbarOnGetLineSize(const TrackbarState& bar) {
    return bar.lineSize;
}

// A position set by the program is not the user's move: nobody is told.
LRESULT TrackbarOnSetPos(TrackbarState& bar, LPARAM position) {
    bar.position = bar.ClampToRange(static_cast<int>(position));
    return 0;
}

// The range packed as MAKELONG(minimum, maximum), each a signed 16 bits.
LRESULT TrackbarOnSetRange(TrackbarState& bar, LPARAM range) {
    SetTrackbarRange(bar, static_cast<short>(LOWORD(range)), static_cast<short>(HIWORD(range)));
    return 0;
}

LRESULT TrackbarOnSetRangeMin(TrackbarState& bar, LPARAM minimum) {
    SetTrackbarRange(bar, static_cast<int>(minimum), bar.maximum);
    return 0;
}

LRESULT TrackbarOnSetRangeMax(TrackbarState& bar, LPARAM maximum) {
    SetTrackbarRange(bar, bar.minimum, static_cast<int>(maximum));
    return 0;
}

// Returns the page size that was in effect.
LRESULT TrackbarOnSetPageSize(TrackbarState& bar, LPARAM size) {
    int old = bar.EffectivePageSize();
    bar.pageSize = static_cast<int>(size);
    return old;
}

// Returns the line size that was in effect.
LRESULT TrackbarOnSetLineSize(TrackbarState& bar, LPARAM size) {
    int old = bar.lineSize;
    bar.lineSize = static_cast<int>(size);
    return old;
}

// WM_KEYDOWN: "Processes the direction keys and sends the TB_TOP, TB_BOTTOM,
// TB_PAGEUP, TB_PAGEDOWN, TB_LINEUP, and TB_LINEDOWN notification codes".
LRESULT TrackbarOnKeyDown(HWND window, TrackbarState& bar, WPARAM key) {
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        MoveThumbTo(window, bar, TB_LINEUP, std::int64_t(bar.position) - bar.lineSize);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        MoveThumbTo(window, bar, TB_LINEDOWN, std::int64_t(bar.position) + bar.lineSize);
        break;
    case VK_PRIOR:
        PageThumb(window, bar, true);
        break;
    case VK_NEXT:
        PageThumb(window, bar, false);
        break;
    case VK_HOME:
        MoveThumbTo(window, bar, TB_TOP, bar.minimum);
        break;
    case VK_END:
        MoveThumbTo(window, bar, TB_BOTTOM, bar.maximum);
        break;
    default:
        break;
    }
    return 0;
}

// WM_KEYUP: "Sends the TB_ENDTRACK notification code if the key was one of
// the direction keys."
LRESULT TrackbarOnKeyUp(HWND window, const TrackbarState& bar, WPARAM key) {
    switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
        SendHScroll(window, TB_ENDTRACK, bar.position);
        break;
    default:
        break;
    }
    return 0;
}

// WM_LBUTTONDOWN: "Sets the focus and the mouse capture to the trackbar.
// When necessary, it sets a timer that determines how quickly the slider
// moves toward the mouse cursor when the user holds down the mouse button".
// A press on the thumb grabs it; a press on the channel pages at once,
// and the timer pages on while it is held.
LRESULT TrackbarOnLButtonDown(HWND window, TrackbarState& bar, LPARAM point) {
    SetFocus(window);
    SetCapture(window);
    TrackbarGeometry g = TrackbarLayoutOf(window);
    RECT thumb = ThumbRect(g, bar.minimum, bar.maximum, bar.position);
    int x = PointX(point), y = PointY(point);
    if (x >= thumb.left && x < thumb.right && y >= thumb.top && y < thumb.bottom) {
        bar.hold = TrackbarState::Hold::Thumb;
        bar.grabOffset = x - ThumbCentreX(g, bar.minimum, bar.maximum, bar.position);
        return 0;
    }
    bar.hold = TrackbarState::Hold::Channel;
    bar.pagingUp = x < ThumbCentreX(g, bar.minimum, bar.maximum, bar.position);
    PageThumb(window, bar, bar.pagingUp);
    SetTimer(window, kPagingTimer, kPagingFirstDelayMs, nullptr);
    return 0;
}

// WM_MOUSEMOVE: "Moves the slider and sends the TB_THUMBTRACK notification
// code when tracking the mouse".
LRESULT TrackbarOnMouseMove(HWND window, TrackbarState& bar, LPARAM point) {
    if (bar.hold != TrackbarState::Hold::Thumb)
        return 0;
    int position = PositionAtX(TrackbarLayoutOf(window), bar.minimum, bar.maximum,
                               PointX(point) - bar.grabOffset);
    if (position == bar.position)
        return 0;
    bar.position = position;
    bar.tracked = true;
    SendHScroll(window, TB_THUMBTRACK, position);
    return 0;
}

// WM_TIMER, while the stylus holds the channel: the thumb pages on towards
// wherever the stylus stands at each tick, and stops once it has reached
// the stylus or the end of the channel.
LRESULT TrackbarOnTimer(HWND window, TrackbarState& bar, WPARAM id) {
    if (id != kPagingTimer)
        return 0;
    if (bar.hold != TrackbarState::Hold::Channel) {
        KillTimer(window, kPagingTimer);
        return 0;
    }
    POINT stylus = ScreenToClientPoint(window, StylusPosition());
    TrackbarGeometry g = TrackbarLayoutOf(window);
    RECT thumb = ThumbRect(g, bar.minimum, bar.maximum, bar.position);
    bool beyond = bar.pagingUp ? stylus.x < thumb.left : stylus.x >= thumb.right;
    bool atTheEnd = bar.position == (bar.pagingUp ? bar.minimum : bar.maximum);
    if (!beyond || atTheEnd) {
        KillTimer(window, kPagingTimer);
        return 0;
    }
    PageThumb(window, bar, bar.pagingUp);
    SetTimer(window, kPagingTimer, kPagingRepeatMs, nullptr);
    return 0;
}

// WM_LBUTTONUP: "Releases the mouse capture and terminates the timer if one
// was set during WM_LBUTTONDOWN processing. It sends the TB_THUMBPOSITION
// notification code, if necessary. It always sends the TB_ENDTRACK
// notification code." The release tells the trackbar it lost the capture,
// which ends the track first; TB_ENDTRACK then comes once more.
LRESULT TrackbarOnLButtonUp(HWND window, TrackbarState& bar) {
    if (GetCapture() == window)
        ReleaseCapture();
    EndTrack(window, bar);
    return 0;
}

// WM_CAPTURECHANGED: "Kills the timer if one was set during WM_LBUTTONDOWN
// processing and sends the TB_THUMBPOSITION notification code, if necessary.
// It always sends the TB_ENDTRACK notification code."
LRESULT TrackbarOnCaptureChanged(HWND window, TrackbarState& bar) {
    EndTrack(window, bar);
    return 0;
}

} // namespace

LRESULT CALLBACK TrackbarControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NoteChangeAfter note(message);
    if (message == WM_CREATE)
        return TrackbarOnCreate(window);
    std::shared_ptr<TrackbarState> state = ExtraOf<TrackbarState>(window);
    if (!state)
        return DefWindowProcW(window, message, wParam, lParam);
    TrackbarState& bar = *state;
    switch (message) {
    case WM_GETDLGCODE:
        return TrackbarOnGetDlgCode();
    case TBM_GETPOS:
        return TrackbarOnGetPos(bar);
    case TBM_GETRANGEMIN:
        return TrackbarOnGetRangeMin(bar);
    case TBM_GETRANGEMAX:
        return TrackbarOnGetRangeMax(bar);
    case TBM_GETPAGESIZE:
        return TrackbarOnGetPageSize(bar);
    case TBM_GETLINESIZE:
        return TrackbarOnGetLineSize(bar);
    case TBM_SETPOS:
        return TrackbarOnSetPos(bar, lParam);
    case TBM_SETRANGE:
        return TrackbarOnSetRange(bar, lParam);
    case TBM_SETRANGEMIN:
        return TrackbarOnSetRangeMin(bar, lParam);
    case TBM_SETRANGEMAX:
        return TrackbarOnSetRangeMax(bar, lParam);
    case TBM_SETPAGESIZE:
        return TrackbarOnSetPageSize(bar, lParam);
    case TBM_SETLINESIZE:
        return TrackbarOnSetLineSize(bar, lParam);
    case WM_KEYDOWN:
        return TrackbarOnKeyDown(window, bar, wParam);
    case WM_KEYUP:
        return TrackbarOnKeyUp(window, bar, wParam);
    case WM_LBUTTONDOWN:
        return TrackbarOnLButtonDown(window, bar, lParam);
    case WM_MOUSEMOVE:
        return TrackbarOnMouseMove(window, bar, lParam);
    case WM_TIMER:
        return TrackbarOnTimer(window, bar, wParam);
    case WM_LBUTTONUP:
        return TrackbarOnLButtonUp(window, bar);
    case WM_CAPTURECHANGED:
        return TrackbarOnCaptureChanged(window, bar);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace handheld::gwes

void WINAPI InitCommonControls(void) {
    handheld::gwes::RegisterWindowClass(TRACKBAR_CLASSW, handheld::gwes::TrackbarControlProc);
}
