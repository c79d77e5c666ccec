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
//
// The program's own return value is the process's exit code, except that a
// program whose registry changes could not all be saved ends with 1 when it
// returned 0, so that whoever ran it learns that its settings are lost.
#include "base/device_directory.h"
#include "base/stderr_line.h"
#include "base/text.h"
#include "gwes/display_driver.h"
#include "kernel/process_instance.h"
#include "registry/process_registry.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    // A line on a closed stderr (a pipe whose reader has gone) is lost, not
    // the program's end; a write beyond a file-size limit fails with EFBIG
    // and is reported as a full disk is, instead of killing the program
    // half-way through a save.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    std::string path = argc > 0 ? argv[0] : "program";
    std::string name = path.substr(path.rfind('/') + 1);
    try {
        handheld::CheckDeviceForPrograms();
    } catch (const std::exception& error) {
        handheld::SayLine("%s", error.what());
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
    int result =
        WinMain(handheld::kernel::ProcessInstance(), NULL, wideCommandLine.data(), SW_SHOW);
    // A program that ends with registry changes it could not save (the
    // reason said on stderr) ends with a status that says so, whatever it
    // returned: it believes them saved.
    if (!handheld::registry::SaveRegistryBeforeExit() && result == 0)
        return 1;
    return result;
}
