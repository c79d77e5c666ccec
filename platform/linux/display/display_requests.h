// What this process answers about its screen when the `handheld` command
// asks: whether and since when its window is in front ("screen"), the screen
// as a PNG ("screenshot"), and the stylus on it ("tap", "drag").
#pragma once

namespace handheld::display {

// Names the display's verbs to gwes's window requests; called when the
// display starts.
void AnswerDisplayRequests();

} // namespace handheld::display
