// What this process answers about its screen when the `handheld` command
// asks: whether and since when its window is in front ("screen"), the screen
// as a PNG ("screenshot"), and the stylus on it ("tap", "drag").
#pragma once

#include "gwes/remote/window_server.h"

#include <optional>

namespace handheld::display {

// Nothing when the request is not about the screen.
std::optional<gwes::remote::Reply> AnswerDisplayRequest(const gwes::remote::Request& request);

} // namespace handheld::display
