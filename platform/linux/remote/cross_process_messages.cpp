#include "remote/cross_process_messages.h"

namespace handheld::remote {

namespace {

struct PointerMessage {
    UINT message;
    const char* name;
};

// The system's messages that carry a pointer in wParam or lParam (a record,
// a string or a buffer to fill), by their documented numbers.
const PointerMessage kPointerMessages[] = {
    {0x0001, "WM_CREATE"},
    {0x000C, "WM_SETTEXT"},
    {0x000D, "WM_GETTEXT"},
    {0x001A, "WM_SETTINGCHANGE"},
    {0x001B, "WM_DEVMODECHANGE"},
    {0x0024, "WM_GETMINMAXINFO"},
    {0x002B, "WM_DRAWITEM"},
    {0x002C, "WM_MEASUREITEM"},
    {0x002D, "WM_DELETEITEM"},
    {0x0039, "WM_COMPAREITEM"},
    {0x0046, "WM_WINDOWPOSCHANGING"},
    {0x0047, "WM_WINDOWPOSCHANGED"},
    {0x004A, "WM_COPYDATA"},
    {0x004E, "WM_NOTIFY"},
    {0x0053, "WM_HELP"},
    {0x007C, "WM_STYLECHANGING"},
    {0x007D, "WM_STYLECHANGED"},
    {0x0081, "WM_NCCREATE"},
    {0x0083, "WM_NCCALCSIZE"},
    {0x0087, "WM_GETDLGCODE"},
    {0x0214, "WM_SIZING"},
    {0x0216, "WM_MOVING"},
    {0x0219, "WM_DEVICECHANGE"},
    {0x0220, "WM_MDICREATE"},
};

} // namespace

const char* PointerMessageName(UINT message) {
    for (const PointerMessage& known : kPointerMessages)
        if (known.message == message)
            return known.name;
    // The edit, combo box and list box messages: most take strings, buffers
    // or records, and the device's programs have none of these controls.
    if (message >= 0x00B0 && message <= 0x00DF)
        return "an edit control's message";
    if (message >= 0x0140 && message <= 0x0165)
        return "a combo box's message";
    if (message >= 0x0180 && message <= 0x01B0)
        return "a list box's message";
    return nullptr;
}

Crossing HowMessageCrosses(UINT message) {
    if (message == WM_SETTEXT)
        return Crossing::TextIn;
    if (message == WM_GETTEXT)
        return Crossing::TextOut;
    return PointerMessageName(message) ? Crossing::Refused : Crossing::AsNumbers;
}

} // namespace handheld::remote
