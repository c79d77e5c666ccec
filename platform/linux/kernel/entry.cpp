// The platform's start-up code for a program: main() hands over to WinMain
// with this module's instance handle and the command line, and the process
// ends with WinMain's result.
#include "base/text.h"
#include "kernel/process_instance.h"

#include <string>

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    std::wstring wideCommandLine = handheld::Utf8ToWide(commandLine);
    return WinMain(handheld::kernel::ProcessInstance(), NULL, wideCommandLine.data(), SW_SHOW);
}
