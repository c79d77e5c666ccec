// The platform's start-up code for a program: main() checks that the device
// the program is to run on can be used, hands over to WinMain with this
// module's instance handle and the command line, and the process ends with
// WinMain's result.
//
// A device that cannot be used (HANDHELD_DIR a file, another user's folder,
// a path too long for the device's sockets) stops the program before it
// starts, with the reason on stderr and exit code 1: a program that ran on
// would be unreachable from `handheld` and lose what it saves. So does a
// named object of the device that no program could use (a symbolic link or
// another user's file in objects/): a program kept to one copy by a named
// mutex would otherwise run as a second copy. So does a front end named by
// HANDHELD_DISPLAY that cannot be had (a desktop window without a desktop
// display): a program started to be seen would otherwise run on unseen. Left to the environment and
// showing nothing, the program says so once, when it first shows a window, and runs on headless.
//
// `--help` and `--version` are answered here, before the device is looked
// at: the program itself reads no command line.
//
// The program's own return value is the process's exit code, except that a
// program whose registry changes could not all be saved ends with 1 when it
// returned 0, so that whoever ran it learns that its settings are lost; as
// does one closed unseen because its front end could not show it, or one
// that ended without a window after a process it looked to did not answer.
#include "base/device_directory.h"
#include "base/open_resources.h"
#include "base/stderr_line.h"
#include "base/text.h"
#include "display/dialog_font_check.h"
#include "display/display_driver.h"
#include "startup/ending_signals.h"
#include "kernel/named_mutex_file.h"
#include "kernel/process_instance.h"
#include "registry/process_registry.h"
#include "remote/remote_windows.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// Answered here, before the program runs, as every command-line program
// answers them; the program itself reads no command line.
void PrintHelp(const char* name) {
    std::printf(
        "usage: %s [--help | --version]\n\n"
        "Runs on the simulated handheld whose device directory is HANDHELD_DIR (by default\n"
        "${XDG_STATE_HOME:-~/.local/state}/handheld); it reads no other arguments.\n"
        "HANDHELD_DISPLAY chooses how the handheld's screen is shown: window, terminal or\n"
        "headless (unset: a desktop window when a desktop display is named, else the\n"
        "terminal it runs on in the foreground, else nothing). Look at the device and\n"
        "drive it with the handheld command: handheld --help.\n",
        name);
}

// What the start-up answers instead of running the program, if anything.
enum class Answer { Run, Help, Version };

Answer AnswerFor(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return Answer::Help;
        if (argument == "--version")
            return Answer::Version;
    }
    return Answer::Run;
}

} // namespace

int main(int argc, char** argv) {
    // A line on a closed stderr (a pipe whose reader has gone) is lost, not
    // the program's end; a write beyond a file-size limit fails with EFBIG
    // and is reported as a full disk is, instead of killing the program
    // half-way through a save.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    switch (AnswerFor(argc, argv)) {
    case Answer::Help:
        PrintHelp(handheld::ProgramName());
        return 0;
    case Answer::Version:
        std::printf("%s (Zelto Equaliser) %s\n", handheld::ProgramName(), HANDHELD_VERSION);
        return 0;
    case Answer::Run:
        break;
    }
    // Before anything else, so that every thread keeps the ending signals
    // blocked; the thread that waits for them checks the dialog font's
    // record meanwhile, for the first window's layout.
    handheld::startup::CatchEndingSignals(handheld::display::DialogFontCheckAhead());
    try {
        handheld::DeviceDirectory();
        handheld::kernel::CheckNamedObjectsForPrograms();
    } catch (const std::exception& error) {
        handheld::SayLine("%s", error.what());
        return 1;
    }
    if (!handheld::display::CheckFrontEndChoice())
        return 1;
    // A program that forgets to release what it takes is told so, as its
    // threads end and as it returns.
    handheld::ReportLeaks();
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
    bool saved = handheld::registry::SaveRegistryBeforeExit();
    handheld::ReportLeaksAtProgramEnd();
    if (!saved && result == 0)
        return 1;
    // A program closed because the front end chosen to show it could not
    // (a desktop display where nothing answers) failed as one whose front
    // end cannot be had at all does, and says so by its status.
    if (handheld::display::ClosedUnseen() && result == 0)
        return 1;
    // A program that ended without a window after it looked in vain for one
    // of a process that did not answer (a second start beside a stopped
    // running copy) has done nothing its user asked; the process was named.
    if (handheld::remote::EndedUnseenBesideASilentProcess() && result == 0)
        return 1;
    return result;
}
