// What this process answers about its screen when the `handheld` command
// asks (gwes::kDisplayVerbs): whether and since when its window is in front
// ("screen"), the screen as a PNG ("screenshot"), and the stylus on it
// ("tap", "drag").
#pragma once

#include "remote/request.h"

namespace handheld::display {

gwes::remote::Reply AnswerDisplayRequest(const gwes::remote::Request& request);

} // namespace handheld::display
