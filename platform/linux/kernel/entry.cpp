// The platform's start-up code for a program: main() checks that the device
// the program is to run on can be used, hands over to WinMain with this
// module's instance handle and the command line, and the process ends with
// WinMain's result.
//
// A device that cannot be used (HANDHELD_DIR a file, another user's folder,
// a path too long for the device's sockets) stops the program before it
// starts, with the reason on stderr and exit code 1: a program that ran on
// would be unreachable from `handheld` and lose what it saves.
#include "base/device_directory.h"
#include "base/text.h"
#include "kernel/process_instance.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    try {
        handheld::CheckDeviceForPrograms();
    } catch (const std::exception& error) {
        std::string name = argc > 0 ? argv[0] : "program";
        std::fprintf(stderr, "%s: %s\n", name.substr(name.rfind('/') + 1).c_str(), error.what());
        return 1;
    }
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    std::wstring wideCommandLine = handheld::Utf8ToWide(commandLine);
    return WinMain(handheld::kernel::ProcessInstance(), NULL, wideCommandLine.data(), SW_SHOW);
}
