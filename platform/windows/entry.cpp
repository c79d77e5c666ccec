// The desktop's entry for a Unicode program, wWinMain (the build links with
// -municode), hands over to the device's: WinMain with its command line in
// UTF-16, as the device's start-up code calls it.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine,
                    int showCommand) {
    return WinMain(instance, previousInstance, commandLine, showCommand);
}
