// The front ends that show the screen, each run on the display's thread:
// they return false at once when they cannot start, else show the screen and
// take the user's input until `stop` is set.
#pragma once

#include "display/dialog_font.h"
#include "display/input_queue.h"
#include "display/scene.h"

#include <atomic>
#include <optional>

namespace handheld::display {

struct FrontEndContext {
    const std::atomic<bool>& stop;
    InputQueue& input;
    const DialogFont* font;
    bool chosen; // named by HANDHELD_DISPLAY: say why when it cannot start
};

bool RunWindowFrontEnd(FrontEndContext& context);
bool RunTerminalFrontEnd(FrontEndContext& context);

// Puts the terminal back as the program found it, if the terminal front end
// left it otherwise (it did not stop in time at exit). Safe in a signal
// handler.
void RestoreTerminalNow();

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
