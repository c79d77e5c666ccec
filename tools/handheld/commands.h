// The handheld command's subcommands, one table of them: each group is a
// Command (command.h) defined in a file of its own, and is listed here once,
// in the order `handheld --help` lists them. A new group is a file, a line
// below and a row of the table in commands.cpp.
#pragma once

#include "command.h"

#include <vector>

namespace handheld::tool {

extern const Command kCodecCommand;      // codec_command.cpp
extern const Command kTraceCommand;      // trace_command.cpp
extern const Command kBusCommand;        // bus_command.cpp
extern const Command kWindowsCommand;    // windows_command.cpp
extern const Command kWaitCommand;       // wait_command.cpp
extern const Command kControlsCommand;   // controls_command.cpp
extern const Command kHeldCommand;       // held_command.cpp
extern const Command kClickCommand;      // click_command.cpp
extern const Command kSlideCommand;      // slide_command.cpp
extern const Command kReleaseCommand;    // release_command.cpp
extern const Command kKeyCommand;        // key_command.cpp
extern const Command kSoftkeyCommand;    // softkey_command.cpp
extern const Command kSendCommand;       // send_command.cpp
extern const Command kSpyCommand;        // spy_command.cpp
extern const Command kPowerCommand;      // power_command.cpp
extern const Command kScreenshotCommand; // screen_commands.cpp
extern const Command kTapCommand;        // screen_commands.cpp
extern const Command kDragCommand;       // screen_commands.cpp
extern const Command kRegCommand;        // reg_command.cpp

// Every command, in the order of the declarations above.
const std::vector<const Command*>& Commands();

} // namespace handheld::tool
