/*
 * Gathers the subcommands into one table of pointers, built on the first call and shared by
 * reference afterwards; the commands themselves are defined in their own files.
 */
#include "commands.h"

namespace handheld::tool {

const std::vector<const Command*>& Commands() {
    static const std::vector<const Command*> commands = {
        &kCodecCommand,      &kTraceCommand,   &kBusCommand,   &kWindowsCommand, &kWaitCommand,
        &kControlsCommand,   &kHeldCommand,    &kClickCommand, &kSlideCommand,   &kReleaseCommand,
        &kKeyCommand,        &kSoftkeyCommand, &kSendCommand,  &kSpyCommand,     &kPowerCommand,
        &kScreenshotCommand, &kTapCommand,     &kDragCommand,  &kRegCommand,
    };
    return commands;
}

} // namespace handheld::tool
