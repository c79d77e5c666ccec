// What this process answers about its screen when the `handheld` command
// asks (kDisplayVerbs): whether and since when its window is in front
// ("screen"), the screen as a PNG ("screenshot"), and the stylus on it
// ("tap", "drag").
#pragma once

#include "remote/request.h"

namespace handheld::display {

remote::Reply AnswerDisplayRequest(const remote::Request& request);

} // namespace handheld::display
