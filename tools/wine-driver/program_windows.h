// The program's windows as the driver finds and reads them from its own
// process, through user32 and comctl32 as any program may: top-level
// windows by process, class and title, the focus of a thread, the controls
// of a window in the line `handheld controls` prints, and a trackbar's thumb.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace handheld::wine_driver {

// The process's top-level window of that class and title, shown or not;
// null when it has none.
HWND TopLevelWindow(DWORD process, const wchar_t* className, const wchar_t* title);
// The top-level window of that class that `owner` owns; null when none.
HWND OwnedWindow(HWND owner, const wchar_t* className);
// The focus window of the thread; null when it has none. GetFocus answers
// only for the caller's own thread.
HWND FocusOf(DWORD thread);
// Whether `window` is `ancestor` or lies within it.
bool IsWithin(HWND window, HWND ancestor);

std::string LowerClassOf(HWND window);
std::string TextOf(HWND window);

// The window's children in their order, each as `handheld controls` lists
// it, by its style bits (WS_DISABLED, WS_VISIBLE), and a check box's check
// and a trackbar's position and range as the control answers them.
std::vector<std::string> ControlLines(HWND window, HWND focus);

// A trackbar's thumb, or its channel, in its client coordinates, as it
// answers TBM_GETTHUMBRECT or TBM_GETCHANNELRECT. The RECT it fills lies in
// its own process, so the driver lends it memory there and reads it back.
std::optional<RECT> ThumbRect(HANDLE process, HWND trackbar);
std::optional<RECT> ChannelRect(HANDLE process, HWND trackbar);
// Where the thumb of a trackbar like `trackbar` (its size, styles, range,
// line and page) stands at `position`: asked of a trackbar of the driver's
// own, so that the program's is not moved to find out.
std::optional<RECT> ThumbRectAt(HWND trackbar, long position);
// Where to move the stylus, pressed at `press` on the thumb at `from`, for
// the thumb of a trackbar like `trackbar` to stop at `to`: the point nearest
// the middle of the thumb there at which a trackbar of the driver's own,
// dragged so, stops at `to`. A trackbar turns the stylus's place into a
// position by its own rounding, which the middle of a thumb need not meet.
std::optional<LONG> DragTargetX(HWND trackbar, long from, POINT press, long to);

} // namespace handheld::wine_driver
