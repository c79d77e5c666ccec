// The screen's picture in the desktop window: the screen's texture drawn
// into the renderer's whole output, where PlaceScreen puts it (a whole
// multiple, pixel for block, or shrunk and blended), the rest a dark
// border. Part of the desktop window's module, and of its test, which
// draws it with SDL's software renderer into a picture of any size.
#pragma once

#include "display/screen_placement.h"

#include <SDL.h>

namespace handheld::display {

// The border round the picture.
constexpr SDL_Color kDesktopBorder = {0x20, 0x20, 0x20, 0xFF};

// Draws the frame, and returns where the picture went.
ScreenPlacement DrawScreenFrame(SDL_Renderer* renderer, SDL_Texture* screen);

} // namespace handheld::display
