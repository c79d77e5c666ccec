// The dialog font: 8-point "MS Shell Dlg" on the handheld's 96-dpi screen.
// On the device that face is Tahoma; here fontconfig finds Tahoma when it is
// installed, else the desktop's sans-serif in its narrow cut, whose letters
// come closest to Tahoma's so that a dialog laid out for the device still
// fits the 240-pixel screen. FreeType draws it. Its base units are what the
// dialog manager turns dialog units into pixels with; gwes remembers which
// face was found (display/dialog_font_cache.h), so that later starts open that
// face directly.
#pragma once

#include "display/display_driver.h"
#include "gwes/screen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace handheld::display {

constexpr int kScreenDpi = gwes::kScreenDpi;

// A font's em height in pixels, as the platform asks for it: points * dpi /
// 72, rounded to the nearest pixel (8 points at 96 dpi: 11 pixels).
int PointsToPixels(int points, int dpi);

// The base units of a font whose 52 letters A-Z a-z are `lettersWidth`
// pixels wide together and whose character cell is `cellHeight` pixels high:
// the average letter width rounded to the nearest pixel (halves up) the way
// the platform averages it, and the cell height.
gwes::BaseUnits BaseUnitsFromLetters(int lettersWidth, int cellHeight);

// Coverage of one pixel by a glyph, 0 (none) to 255 (full).
using PlotPixel = std::function<void(int x, int y, std::uint8_t coverage)>;

class DialogFont {
  public:
    // The dialog font of this machine; nothing when fontconfig finds no
    // font FreeType can open.
    static std::unique_ptr<DialogFont> Open();
    // A face found before (see Face()), without asking fontconfig; nothing
    // when FreeType cannot open it.
    static std::unique_ptr<DialogFont> OpenFace(const std::string& file, int index);
    ~DialogFont();
    DialogFont(const DialogFont&) = delete;
    DialogFont& operator=(const DialogFont&) = delete;

    const std::string& File() const { return file_; }
    int Index() const { return index_; }
    int EmPixels() const { return emPixels_; }
    // Above the baseline, and the character cell: the ascent and the
    // descent below the baseline together.
    int Ascent() const { return ascent_; }
    int CellHeight() const { return ascent_ + descent_; }
    gwes::BaseUnits BaseUnits() const { return baseUnits_; }
    // Which face this is, its measurement, and what finding it with
    // fontconfig depended on: the configuration's files and folders, the
    // font folders it scanned, and the environment variables it reads.
    DialogFontFace Face() const;

    // Text is laid out glyph by glyph on whole-pixel advances, without
    // kerning, as the platform's text output does. Any thread may call these.
    int TextWidth(const std::wstring& text) const;
    // Draws `text` with its baseline at `baseline`, starting at `x`.
    void Draw(const std::wstring& text, int x, int baseline, const PlotPixel& plot) const;

  private:
    struct Faces;
    DialogFont() = default;

    std::unique_ptr<Faces> faces_;
    std::string file_;
    int index_ = 0;
    std::vector<std::string> foundWithFiles_;
    int emPixels_ = 0;
    int ascent_ = 0;
    int descent_ = 0;
    gwes::BaseUnits baseUnits_ = {0, 0};
};

} // namespace handheld::display
