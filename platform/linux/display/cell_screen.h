// The screen in character cells, for the terminal: one column per four
// dialog units across and one row per eight down -- an average character of
// the dialog font, as dialog units are defined -- so a dialog keeps its
// layout in the terminal. Each control's row is counted from the one above
// it, so that controls a dialog spaces evenly stand evenly in the rows, and
// a slider's ticks stand evenly too. The title bar and the soft-key bar take
// a row each, a border column stands on each side of the work area, and
// every cell knows where on the screen a press on it puts the stylus.
#pragma once

#include "display/scene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace handheld::display {

enum CellStyle : std::uint8_t { kPlain = 0, kReverse = 1, kBold = 2, kDim = 4 };

struct Cell {
    char32_t glyph = U' ';
    std::uint8_t style = kPlain;
    bool operator==(const Cell& other) const {
        return glyph == other.glyph && style == other.style;
    }
};

class CellScreen {
  public:
    CellScreen(int columns, int rows);

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    const Cell& At(int column, int row) const;
    // Outside the grid: nothing happens.
    void Put(int column, int row, char32_t glyph, std::uint8_t style);
    // The screen point a press on the cell gives the stylus.
    POINT StylusAt(int column, int row) const;
    void SetStylus(int column, int row, POINT screen);

    // The row's glyphs as UTF-8 (for tests and for looking at).
    std::string RowText(int row) const;

    bool operator==(const CellScreen& other) const {
        return columns_ == other.columns_ && rows_ == other.rows_ && cells_ == other.cells_;
    }
    bool operator!=(const CellScreen& other) const { return !(*this == other); }

  private:
    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    std::vector<POINT> stylus_;
};

// The cell grid of a scene, sized by the scene's base units: 42 x 23 cells
// for base units of 6 x 13.
CellScreen LayCells(const Scene& scene);

} // namespace handheld::display
