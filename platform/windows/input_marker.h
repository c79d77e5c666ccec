// How a driver in another process knows that the program's thread has
// handled the input it posted: it posts a marker after it, to the program's
// dialog, which the program's own message loop dispatches on the same
// thread, in order; the layer's dialog procedure notes the marker in the
// device (device_memory.h), and the program's procedure never sees it.
// Input posted before the marker has been handled, whatever it sent on,
// once the device has noted it. The handheld's queue has such markers of
// its own (gwes/thread_queue.h).
#pragma once

#include <windows.h>

namespace handheld::desktop {

// The soft-key bar's window class, as the shell's is called on the device.
constexpr wchar_t kMenuBarClass[] = L"menu_worker";

// The marker's message: wParam the marker's number, counting up from 1.
inline UINT InputMarkerMessage() {
    return RegisterWindowMessageW(L"HandheldInputMarker");
}

} // namespace handheld::desktop
