/*
 * Builds a whole icon file in memory. IcoFile has WriteImage append each image to one buffer and
 * notes where each begins and how long it is, because the directory in front of the images must
 * state both. Then it writes the header and directory and appends that buffer. In each image,
 * palette index 0 means a transparent pixel.
 */
#include "ico_file.h"

#include <cstddef>

namespace icon_generator {

namespace {

// The first two sizes must match what IcoFile writes: three words are 6 bytes, and four bytes, two
// words and two dwords are 16. The image offsets are computed from them.
constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconDirEntrySize = 16;
constexpr std::size_t kBitmapInfoHeaderSize = 40;

// Appends numbers to a vector it does not own, low byte first, as the format requires: Dword(40)
// adds 28 00 00 00.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void Byte(std::uint8_t value) { out_.push_back(value); }
    void Word(std::uint16_t value) {
        Byte(value & 0xFF);
        Byte(value >> 8);
    }
    void Dword(std::uint32_t value) {
        Word(value & 0xFFFF);
        Word(value >> 16);
    }
    // Counts from the row's own start, since the buffer before it may have any length. A row of 2
    // bytes gets two zeros, one of 4 gets none.
    void PadRow(std::size_t rowStart) {
        while ((out_.size() - rowStart) % 4 != 0)
            Byte(0);
    }
    std::size_t Size() const { return out_.size(); }

  private:
    std::vector<std::uint8_t>& out_;
};

// `picture.pixels` must hold size * size palette indexes, top row first. A bitCount other than 8
// is written as four bytes a pixel.
void WriteImage(const IconImage& image, const Palette& palette, std::vector<std::uint8_t>& out) {
    const Picture& picture = image.picture;
    const int size = picture.size;
    Writer w(out);
    std::size_t start = out.size();

    w.Dword(kBitmapInfoHeaderSize);
    w.Dword(size);
    w.Dword(size * 2); // colour bitmap and mask, one above the other
    w.Word(1);         // planes
    w.Word(image.bitCount);
    w.Dword(0); // BI_RGB
    w.Dword(0); // size of the two bitmaps, written below
    w.Dword(0);
    w.Dword(0);
    w.Dword(0); // all 256 colours of an 8-bit image's palette
    w.Dword(0);

    if (image.bitCount == 8) {
        for (const Colour& c : palette) {
            w.Byte(c.blue);
            w.Byte(c.green);
            w.Byte(c.red);
            w.Byte(0);
        }
    }
    std::size_t bitsStart = out.size();
    // The format stores the bottom row first, so both bitmaps run through the rows backwards.
    for (int y = size - 1; y >= 0; --y) {
        std::size_t rowStart = out.size();
        for (int x = 0; x < size; ++x) {
            std::uint8_t index = picture.pixels[y * size + x];
            if (image.bitCount == 8) {
                w.Byte(index);
            } else {
                const Colour& c = palette[index];
                bool clear = index == 0;
                w.Byte(clear ? 0 : c.blue);
                w.Byte(clear ? 0 : c.green);
                w.Byte(clear ? 0 : c.red);
                w.Byte(clear ? 0 : 0xFF);
            }
        }
        w.PadRow(rowStart);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::size_t rowStart = out.size();
        // The mask has one bit a pixel, the leftmost highest, set where the pixel is transparent:
        // eight pixels with only the first and last clear give 0x81.
        for (int x = 0; x < size; x += 8) {
            std::uint8_t bits = 0;
            for (int bit = 0; bit < 8 && x + bit < size; ++bit) {
                if (picture.pixels[y * size + x + bit] == 0)
                    bits |= 0x80 >> bit;
            }
            w.Byte(bits);
        }
        w.PadRow(rowStart);
    }

    // Counts colours and mask without header or palette: 32 pixels square at 32 bits is 4096 + 128
    // = 4224. It goes 20 bytes into this image's header, counted from `start` because earlier
    // images may precede it.
    std::uint32_t imageSize = static_cast<std::uint32_t>(out.size() - bitsStart);
    for (int i = 0; i < 4; ++i)
        out[start + 20 + i] = static_cast<std::uint8_t>(imageSize >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> IcoFile(const std::vector<IconImage>& images, const Palette& palette) {
    std::vector<std::uint8_t> bodies;
    std::vector<std::size_t> offsets, sizes;
    for (const IconImage& image : images) {
        offsets.push_back(bodies.size());
        WriteImage(image, palette, bodies);
        sizes.push_back(bodies.size() - offsets.back());
    }

    std::vector<std::uint8_t> out;
    Writer w(out);
    w.Word(0); // reserved
    w.Word(1); // icon
    w.Word(static_cast<std::uint16_t>(images.size()));
    // Offsets in the file count from its beginning. With two images the first body is at 6 + 2 *
    // 16 = 38, and each noted offset is added to that.
    const std::size_t first = kIconDirSize + kIconDirEntrySize * images.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].picture.size;
        w.Byte(size >= 256 ? 0 : size); // width; 0 stands for 256
        w.Byte(size >= 256 ? 0 : size); // height
        w.Byte(0);                      // colour count: 0 for 256 colours and more
        w.Byte(0);                      // reserved
        w.Word(1);                      // planes
        w.Word(images[i].bitCount);
        w.Dword(static_cast<std::uint32_t>(sizes[i]));
        w.Dword(static_cast<std::uint32_t>(first + offsets[i]));
    }
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
}

} // namespace icon_generator
