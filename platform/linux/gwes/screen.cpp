#include "gwes/screen.h"

#include "formats/layout_line.h"

#include "gwes/window_class.h"
#include "gwes/window_table.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

namespace handheld::gwes {

namespace {
// Tahoma 8 pt at 96 dpi, the face "MS Shell Dlg" maps to on the device.
std::atomic<int> baseX{6};
std::atomic<int> baseY{13};

bool Contains(const RECT& r, POINT p) {
    // Right and bottom edges lie outside, so adjoining areas share no point: y = 26 is in the work
    // area and not in the title bar above it.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

namespace {
std::atomic<unsigned long> screenGeneration{0};
}

unsigned long ScreenGeneration() {
    return screenGeneration.load();
}
void NoteScreenChanged() {
    ++screenGeneration;
}

NoteChangeAfter::~NoteChangeAfter() {
    switch (message_) {
    // A snapshot sends several of these queries itself; if they counted as changes, each repaint
    // would call for another.
    case WM_GETDLGCODE:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case BM_GETCHECK:
    case BM_GETSTATE:
    case WM_USER:      // TBM_GETPOS
    case WM_USER + 1:  // TBM_GETRANGEMIN
    case WM_USER + 2:  // TBM_GETRANGEMAX
    case WM_USER + 22: // TBM_GETPAGESIZE
    case WM_USER + 24: // TBM_GETLINESIZE
        return;
    default:
        NoteScreenChanged();
    }
}

RECT WorkArea() {
    return {0, kTitleBarHeight, kScreenWidth, kScreenHeight - kMenuBarHeight};
}
RECT MenuBarArea() {
    return {0, kScreenHeight - kMenuBarHeight, kScreenWidth, kScreenHeight};
}

BaseUnits DialogBaseUnits() {
    return {baseX.load(), baseY.load()};
}

bool PlausibleBaseUnits(BaseUnits units) {
    return units.x >= 1 && units.x <= kMostBaseUnits.x && units.y >= 1 &&
           units.y <= kMostBaseUnits.y;
}

bool SetDialogBaseUnits(BaseUnits units) {
    // Both units are checked before either is stored, so a refused pair changes nothing.
    if (!PlausibleBaseUnits(units))
        return false;
    baseX.store(units.x);
    baseY.store(units.y);
    return true;
}

RECT DialogUnitsToPixels(int x, int y, int width, int height) {
    BaseUnits units = DialogBaseUnits();
    // As MapDialogRect does it: each edge times the base unit over 4 across
    // and 8 down, rounded to the nearest pixel. An edge is at most twice an
    // int and a base unit at most kMostBaseUnits, so 64 bits hold the product.
    auto pixels = [](std::int64_t edge, int unit, int per) {
        std::int64_t p = handheld::gwes::DialogUnitsToPixels(edge, unit, per);
        return static_cast<LONG>(std::clamp<std::int64_t>(p, INT_MIN, INT_MAX));
    };
    RECT r;
    r.left = pixels(x, units.x, 4);
    r.top = pixels(y, units.y, 8);
    r.right = pixels(std::int64_t(x) + width, units.x, 4);
    r.bottom = pixels(std::int64_t(y) + height, units.y, 8);
    return r;
}

HWND FrontWindow() {
    return GetForegroundWindow();
}

HWND LastFrontWindow() {
    if (HWND front = FrontWindow())
        return front;
    HWND last = NULL;
    // Zero stands for a window that was never in front; the strict comparison passes over it.
    std::uint64_t latest = 0;
    for (HWND window : TopLevelWindows()) {
        std::optional<WindowState> state = FindWindowState(window);
        if (state && state->activated > latest) {
            latest = state->activated;
            last = window;
        }
    }
    return last;
}

HWND WindowAtPoint(POINT screen) {
    HWND front = FrontWindow();
    if (!front)
        return NULL;
    // The windows the front window owns (its soft-key bar) lie above it.
    std::vector<HWND> layers = OwnedWindows(front);
    layers.push_back(front);
    HWND found = NULL;
    RECT rect;
    for (HWND layer : layers)
        if (IsWindowVisible(layer) && GetWindowRect(layer, &rect) && Contains(rect, screen)) {
            found = layer;
            break;
        }
    if (!found)
        return NULL;
    // Each pass goes down one level, until no child of the window found holds the point. Where
    // siblings overlap, the first that ChildrenOf lists wins.
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (HWND child : ChildrenOf(found)) {
            std::optional<WindowState> state = FindWindowState(child);
            // A disabled control is not skipped here, so a tap on it finds the control itself and
            // not its parent.
            if (!state || !(state->style & WS_VISIBLE) || SameText(state->className, L"static"))
                continue;
            if (GetWindowRect(child, &rect) && Contains(rect, screen)) {
                found = child;
                deeper = true;
                break;
            }
        }
    }
    return found;
}

POINT ScreenToClientPoint(HWND window, POINT screen) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    return {screen.x - rect.left, screen.y - rect.top};
}

} // namespace handheld::gwes
