// The platform's start-up code for a program: main() checks that the device
// the program is to run on can be used, hands over to WinMain with this
// module's instance handle and the command line, and the process ends with
// WinMain's result.
//
// A device that cannot be used (HANDHELD_DIR a file, another user's folder,
// a path too long for the device's sockets) stops the program before it
// starts, with the reason on stderr and exit code 1: a program that ran on
// would be unreachable from `handheld` and lose what it saves. So does a
// front end named by HANDHELD_DISPLAY that cannot be had (a desktop window
// without a desktop display): a program started to be seen would otherwise
// run on unseen. Left to the environment and showing nothing, the program
// says so once and runs on headless.
#include "base/device_directory.h"
#include "base/text.h"
#include "gwes/display_driver.h"
#include "kernel/process_instance.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    std::string path = argc > 0 ? argv[0] : "program";
    std::string name = path.substr(path.rfind('/') + 1);
    try {
        handheld::CheckDeviceForPrograms();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
        return 1;
    }
    if (!handheld::gwes::SayFrontEndChoice(name))
        return 1;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    std::wstring wideCommandLine = handheld::Utf8ToWide(commandLine);
    return WinMain(handheld::kernel::ProcessInstance(), NULL, wideCommandLine.data(), SW_SHOW);
}
