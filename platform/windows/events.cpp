// EventModify, the device's one call that sets, resets and pulses an event,
// on the desktop's three.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

extern "C" BOOL WINAPI EventModify(HANDLE event, DWORD function) {
    switch (function) {
    case EVENT_SET:
        return SetEvent(event);
    case EVENT_RESET:
        return ResetEvent(event);
    case EVENT_PULSE:
        return PulseEvent(event);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}
