// The front ends that show the screen. Each is a module of its own beside
// the driver (handheld_display_window.so through SDL2,
// handheld_display_terminal.so through ncurses), loaded on the display's
// thread when it is tried, so that its libraries are loaded only by a
// process that shows the screen that way. Its HandheldRunFrontEnd returns
// false at once when it cannot start, with why in `failure` (the driver
// says it), else shows the screen and takes the user's input until `stop`
// is set.
#pragma once

#include "display/input_queue.h"
#include "display/scene.h"

#include <atomic>
#include <optional>
#include <string>

namespace handheld::display {

struct FrontEndContext {
    const std::atomic<bool>& stop;
    InputQueue& input;
    // Set by a front end that cannot start: why, as the user would want it
    // said ("no desktop window: nothing answers at DISPLAY=:9").
    std::string failure;
};

using RunFrontEnd = bool (*)(FrontEndContext& context);

// How a chosen front end that cannot start ends what it says: the program
// started to be seen is closed rather than left running unseen.
constexpr const char kClosedUnseen[] = "the program is closed, as nothing would show it";
using RestoreTerminal = void (*)();

// The scene anew whenever the screen changed since the last one, or when
// asked to; nothing otherwise, or while the program does not come round to
// answering (then it is asked again next time).
class SceneWatch {
  public:
    std::optional<Scene> Next(bool force);

  private:
    bool seen_ = false;
    unsigned long generation_ = 0;
};

} // namespace handheld::display

// What each front end's module exports.
extern "C" bool HandheldRunFrontEnd(handheld::display::FrontEndContext& context);

// The terminal's module also exports this: puts the terminal back as the
// program found it, if the front end left it otherwise (it did not stop in
// time at exit). Safe in a signal handler.
extern "C" void HandheldRestoreTerminalNow();
