// The screen as a PNG file's bytes, for screenshots.
#pragma once

#include "display/painter.h"

#include <string>

namespace handheld::display {

// Empty when libpng cannot encode it.
std::string EncodePng(const Framebuffer& pixels);

} // namespace handheld::display
