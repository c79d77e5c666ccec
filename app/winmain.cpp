/*
 * The equaliser's entry: open the codec bus, load the settings, run, save
 * the settings and close the bus.
 */
#include <windows.h>

#include "app/app_state.h"
#include "codec/codec_bus.h"
#include "settings/settings.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    if (!OpenCodecBus())
        return 0; /* the "Can't init EQ system" box joins with the window system */
    AppState.Instance = instance;

    LoadSettings();
    /* The control panel dialog runs here; it joins with the window system. */
    SaveSettings();

    CloseCodecBus();
    return 0;
}
