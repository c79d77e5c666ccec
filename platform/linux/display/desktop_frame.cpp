/*
 * Clears the renderer's whole output to the border colour, then copies the screen texture into the
 * rectangle PlaceScreen gives for the output's current size; presenting the frame is left to the
 * caller.
 */
#include "display/desktop_frame.h"

namespace handheld::display {

ScreenPlacement DrawScreenFrame(SDL_Renderer* renderer, SDL_Texture* screen) {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    ScreenPlacement placement = PlaceScreen(width, height);
    // Whole multiples copy each pixel into its block; shrinking blends.
    SDL_SetTextureScaleMode(screen,
                            placement.scale > 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer, kDesktopBorder.r, kDesktopBorder.g, kDesktopBorder.b,
                           kDesktopBorder.a);
    SDL_RenderClear(renderer);
    const RECT& image = placement.image;
    // RECT holds edges, SDL_Rect a size: left 10 and right 250 make a width of 240.
    SDL_Rect to = {image.left, image.top, image.right - image.left, image.bottom - image.top};
    SDL_RenderCopy(renderer, screen, nullptr, &to);
    return placement;
}

} // namespace handheld::display
