/*
 * Compresses the framebuffer's RGB pixels into an in-memory PNG through libpng's simplified API,
 * in two passes: one to learn the size, one to fill a buffer of that size.
 */
#include "display/png_encoder.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace handheld::display {

std::string EncodePng(const Framebuffer& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(Framebuffer::Width());
    image.height = static_cast<png_uint_32>(Framebuffer::Height());
    image.format = PNG_FORMAT_RGB;
    const int rowBytes = Framebuffer::Width() * 3;
    png_alloc_size_t size = 0;
    // The first call only measures.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.Rgb().data(), rowBytes,
                                   nullptr))
        return "";
    // Here size holds the byte count the first call measured; the second call updates it to what
    // was written.
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.Rgb().data(), rowBytes,
                                   nullptr))
        return "";
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

} // namespace handheld::display
