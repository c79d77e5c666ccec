// What a front end's user does -- the stylus, keys, the soft keys, closing
// the desktop window -- handed to the program's front window in the order it
// came, on a thread of its own: delivering waits until the program has
// handled the input, and the front end meanwhile goes on drawing.
#pragma once

#include "gwes/input.h"

#include <windows.h>

namespace handheld::display {

class InputQueue {
  public:
    InputQueue();
    ~InputQueue();
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // Moves not yet delivered give way to the latest, as a stylus reports
    // where it is rather than every step between.
    void Stylus(gwes::Stylus action, POINT screen);
    void Key(int virtualKey, bool down);
    // A key pressed and let go.
    void Press(int virtualKey);
    // The left or right hardware soft key: a press of that key of the front
    // window's soft-key bar.
    void SoftKey(bool right);
    // The user closes the desktop window (or presses Ctrl+C in the
    // terminal): gwes::DeliverClose, in turn with the rest of the input.
    void Close();

    // Returns once everything queued so far has been delivered (for tests).
    void Drain();

  private:
    struct State;
    State* state_; // shared with the delivery thread, which outlives the queue at exit
};

} // namespace handheld::display
