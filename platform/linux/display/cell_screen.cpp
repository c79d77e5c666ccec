#include "display/cell_screen.h"

#include "base/text.h"

#include "gwes/controls/trackbar_geometry.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

namespace handheld::display {

namespace {

// a / b to the nearest whole number, halves up.
std::int64_t RoundDiv(std::int64_t a, std::int64_t b) {
    // Floor instead of integer division keeps the rule for negative numbers, as for edges left of
    // the screen: -3 / 2 gives -1, and 7 / 4 gives 2. b must not be 0.
    return static_cast<std::int64_t>(std::floor((a + b / 2.0) / b));
}

struct CellRect {
    int left, top, right, bottom; // right and bottom exclusive
};

// Pixels to cells and back for one scene's base units.
class Grid {
  public:
    // Base units below 1 are raised to 1, because they are divisors in all the conversions below.
    explicit Grid(gwes::BaseUnits units)
        : x_(std::max(1, units.x)), y_(std::max(1, units.y)), work_(gwes::WorkArea()) {}

    int ScreenColumns() const { return RoundDiv(gwes::kScreenWidth, x_); }
    int WorkRows() const { return RoundDiv(work_.bottom - work_.top, y_); }
    // One border column is added at each side of the screen's own columns.
    int Columns() const { return ScreenColumns() + 2; }
    // The two extra rows are the title bar above the work area and the soft keys below it.
    int Rows() const { return WorkRows() + 2; }
    int SoftKeyRow() const { return Rows() - 1; }

    // Edges go to the nearest cell boundary; column 0 is the left border,
    // row 0 the title bar.
    int Column(int x) const { return 1 + RoundDiv(x, x_); }
    // Counted from the top of the work area, which is row 1; a point above it can give row 0 or
    // less, so callers clip.
    int Row(int y) const { return 1 + RoundDiv(y - work_.top, y_); }

    CellRect Cells(const RECT& r) const {
        CellRect c = {Column(r.left), Row(r.top), Column(r.right), Row(r.bottom)};
        c.right = std::max(c.right, c.left + 1);
        c.bottom = std::max(c.bottom, c.top + 1);
        return c;
    }
    // The middle of a cell on the screen.
    POINT Pixel(int column, int row) const {
        int y = row == 0
                    ? gwes::kTitleBarHeight / 2
                    : (row >= SoftKeyRow() ? (gwes::MenuBarArea().top + gwes::kScreenHeight) / 2
                                           : work_.top + (row - 1) * y_);
        return {std::clamp((column - 1) * x_, 0, gwes::kScreenWidth - 1),
                std::clamp(y, 0, gwes::kScreenHeight - 1)};
    }

    // Screen pixels down from `top` in dialog units, to the nearest one.
    std::int64_t DialogUnitsDown(int y, int top) const {
        return RoundDiv((std::int64_t(y) - top) * 8, y_);
    }

  private:
    int x_;
    int y_;
    RECT work_;
};

// A row worked out in 64 bits, as the nearest int (a control may lie as far
// off the screen as an int reaches).
int ToRow(std::int64_t row) {
    return static_cast<int>(std::clamp<std::int64_t>(row, INT_MIN, INT_MAX));
}

// The rows of one window's controls. Rows follow the dialog's own rows
// rather than the screen's pixels: each control's top is as many rows below
// the one above it as the dialog units between them make, eight to a row,
// so that controls the dialog spaces evenly (its band sliders, 20 units
// apart, two and a half rows) stand evenly in the cells too, where mapping
// each top on its own would put them alternately two and three rows apart.
// Columns stay where the screen's pixels put them.
class WindowRows {
  public:
    WindowRows(const Grid& grid, const SceneWindow& window) : grid_(grid), top_(window.rect.top) {
        std::vector<std::int64_t> tops;
        for (const SceneControl& c : window.controls)
            tops.push_back(grid.DialogUnitsDown(c.rect.top, top_));
        std::sort(tops.begin(), tops.end());
        tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
        std::int64_t row = grid.Row(top_), above = 0;
        for (std::int64_t top : tops) {
            row += RoundDiv(std::max<std::int64_t>(0, top - above), 8);
            rows_[top] = row;
            above = top;
        }
    }

    CellRect Cells(const RECT& r) const {
        std::int64_t top = TopRow(r);
        std::int64_t rows = std::max<std::int64_t>(1, RoundDiv(Height(r), 8));
        CellRect c = {grid_.Column(r.left), ToRow(top), grid_.Column(r.right), ToRow(top + rows)};
        c.right = std::max(c.right, c.left + 1);
        c.bottom = std::max(c.bottom, c.top + 1);
        return c;
    }
    // The row that holds the middle of `r`.
    int MiddleRow(const RECT& r) const {
        CellRect c = Cells(r);
        return ToRow(std::min<std::int64_t>(TopRow(r) + Height(r) / 2 / 8, c.bottom - 1));
    }

  private:
    std::int64_t Height(const RECT& r) const { return grid_.DialogUnitsDown(r.bottom, r.top); }
    std::int64_t TopRow(const RECT& r) const {
        auto found = rows_.find(grid_.DialogUnitsDown(r.top, top_));
        return found != rows_.end() ? found->second : grid_.Row(r.top);
    }

    const Grid& grid_;
    int top_;
    std::map<std::int64_t, std::int64_t> rows_; // dialog units down: the row there
};

POINT CentreOf(const RECT& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Linux's wchar_t holds a whole code point, so one element is one character, and the size of the
// result is the number of cells the text takes.
std::u32string Wide32(const std::wstring& text) {
    return std::u32string(text.begin(), text.end());
}

// Drawing into the cells of one window, kept inside its interior.
class Painter {
  public:
    Painter(CellScreen& cells, CellRect inside) : cells_(cells), inside_(inside) {}

    CellRect Clamp(CellRect c) const {
        // The near edge is settled first because the far edge is measured from it; that leaves at
        // least one cell in a non-empty interior. With columns 1 to 21 inside, a control at 30 to
        // 35 becomes 20 to 21.
        c.left = std::clamp(c.left, inside_.left, inside_.right - 1);
        c.right = std::clamp(c.right, c.left + 1, inside_.right);
        c.top = std::clamp(c.top, inside_.top, inside_.bottom - 1);
        c.bottom = std::clamp(c.bottom, c.top + 1, inside_.bottom);
        return c;
    }
    bool Inside(int column, int row) const {
        return column >= inside_.left && column < inside_.right && row >= inside_.top &&
               row < inside_.bottom;
    }
    // Cells outside the interior are skipped silently, so the callers draw without checking and
    // never touch the frame.
    void Put(int column, int row, char32_t glyph, std::uint8_t style) {
        if (Inside(column, row))
            cells_.Put(column, row, glyph, style);
    }
    // Text from a column; it may run past its control, up to the window's
    // edge. A press on it reaches `target` when there is one.
    void Text(const std::u32string& text, int column, int row, std::uint8_t style,
              const POINT* target = nullptr) {
        // The column advances for clipped characters too, so the visible part of the text stays in
        // its place.
        for (char32_t c : text) {
            Put(column, row, c, style);
            if (target && Inside(column, row))
                cells_.SetStylus(column, row, *target);
            ++column;
        }
    }
    // Changes only where presses go, not what is drawn. A later call replaces an earlier one on
    // the same cell.
    void Aim(const CellRect& c, POINT target) {
        for (int row = c.top; row < c.bottom; ++row)
            for (int column = c.left; column < c.right; ++column)
                if (Inside(column, row))
                    cells_.SetStylus(column, row, target);
    }

  private:
    CellScreen& cells_;
    CellRect inside_;
};

// Fills each line with as many words as fit. Runs of blanks count as one, a line break always
// starts a new line, and a word longer than `width` stays whole on a line of its own. At width 10,
// "volume of music" gives "volume of" and "music". Empty text gives one empty line, so the result
// is never empty.
std::vector<std::u32string> Wrap(const std::u32string& text, int width) {
    std::vector<std::u32string> lines;
    std::u32string line, word;
    auto flushWord = [&] {
        if (word.empty())
            return;
        // The 1 is the blank that would join the word to the line.
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? U"" : U" ") + word;
        word.clear();
    };
    for (char32_t c : text) {
        if (c == U' ') {
            flushWord();
        } else if (c == U'\n') {
            flushWord();
            lines.push_back(line);
            line.clear();
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to flush it.
    flushWord();
    lines.push_back(line);
    return lines;
}

const int kIndeterminate = 2; // BST_INDETERMINATE: a three-state box's third state

// Adds the dim bit to the style the caller wants, so a disabled control keeps its reverse or bold
// look as well.
std::uint8_t Enabled(const SceneControl& c, std::uint8_t style = kPlain) {
    return c.enabled ? style : static_cast<std::uint8_t>(style | kDim);
}

void LayStatic(Painter& painter, const WindowRows& rows, const SceneControl& c) {
    CellRect cells = painter.Clamp(rows.Cells(c.rect));
    int width = cells.right - cells.left;
    // A one-row static keeps its line whole; a taller one wraps it.
    std::vector<std::u32string> lines = cells.bottom - cells.top > 1
                                            ? Wrap(Wide32(c.text), width)
                                            : std::vector<std::u32string>{Wide32(c.text)};
    int row = cells.top;
    for (const std::u32string& line : lines) {
        if (row >= cells.bottom && row > cells.top)
            break;
        int column = cells.left;
        int type = static_cast<int>(c.style & 0x1F);
        if (type == SS_CENTER)
            column += std::max(0, (width - static_cast<int>(line.size())) / 2);
        else if (type == SS_RIGHT)
            column += std::max(0, width - static_cast<int>(line.size()));
        painter.Text(line, column, row++, Enabled(c));
    }
}

// The error icon as a character: a circled X, at the icon's top left, beside
// the first line of the text it goes with.
void LayIcon(Painter& painter, const WindowRows& rows, const SceneControl& c) {
    if (c.icon != gwes::SystemIcon::Error)
        return;
    CellRect cells = painter.Clamp(rows.Cells(c.rect));
    painter.Put(cells.left, cells.top, U'⊗', kBold);
}

void LayCheckBox(Painter& painter, const WindowRows& rows, const SceneControl& c) {
    CellRect cells = painter.Clamp(rows.Cells(c.rect));
    int row = std::clamp(rows.MiddleRow(c.rect), cells.top, cells.bottom - 1);
    POINT centre = CentreOf(c.rect);
    painter.Aim(cells, centre);
    char32_t mark = c.check == BST_CHECKED ? U'x' : c.check == kIndeterminate ? U'-' : U' ';
    painter.Text({U'[', mark, U']', U' '}, cells.left, row, Enabled(c), &centre);
    painter.Text(Wide32(c.text), cells.left + 4, row, Enabled(c, c.focused ? kReverse : kPlain),
                 &centre);
}

void LayPushButton(Painter& painter, const WindowRows& rows, const SceneControl& c) {
    CellRect cells = painter.Clamp(rows.Cells(c.rect));
    int row = std::clamp(rows.MiddleRow(c.rect), cells.top, cells.bottom - 1);
    POINT centre = CentreOf(c.rect);
    painter.Aim(cells, centre);
    std::uint8_t style = Enabled(c, (c.focused || c.pushed) ? kReverse : kPlain);
    if (c.defaultButton)
        style |= kBold;
    std::u32string label = Wide32(c.text);
    int width = std::max(cells.right - cells.left, static_cast<int>(label.size()) + 4);
    std::u32string face(static_cast<size_t>(width), U' ');
    face.front() = U'[';
    face.back() = U']';
    std::copy(label.begin(), label.end(), face.begin() + (width - label.size()) / 2);
    painter.Text(face, cells.left, row, style, &centre);
}

void LayTrackbar(Painter& painter, const WindowRows& rows, const SceneControl& c) {
    CellRect cells = painter.Clamp(rows.Cells(c.rect));
    int row = std::clamp(rows.MiddleRow(c.rect), cells.top, cells.bottom - 1);
    // In 64 bits: a range may be as wide as an int's.
    std::int64_t range = std::max<std::int64_t>(0, std::int64_t(c.maximum) - c.minimum);
    // The thumb's columns, from `first` across `span` more: where there are
    // fewer positions than columns, as many as give every position the
    // same step, so that the ticks stand evenly, centred on the channel.
    int first = cells.left, span = cells.right - 1 - cells.left;
    if (range > 0 && range <= span) {
        int even = span - static_cast<int>(span % range);
        first += (span - even) / 2;
        span = even;
    }
    auto columnOf = [&](int p) {
        return range > 0
                   ? first + static_cast<int>(RoundDiv((std::int64_t(p) - c.minimum) * span, range))
                   : first;
    };
    // A disabled slider in other glyphs, dashed with a shaded thumb: the
    // faint style it is also drawn in is not shown by every terminal.
    std::uint8_t ink = Enabled(c);
    char32_t channel = !c.enabled ? U'┈' : c.focused ? U'━' : U'─';
    for (int column = cells.left; column < cells.right; ++column)
        painter.Put(column, row, channel, ink);
    if (!(c.style & TBS_NOTICKS)) {
        bool above = (c.style & TBS_BOTH) || (c.style & TBS_TOP);
        bool below = (c.style & TBS_BOTH) || !(c.style & TBS_TOP);
        for (int p : gwes::TickPositions(c.minimum, c.maximum, c.style & TBS_AUTOTICKS, span + 1)) {
            // On the sides the control's rows reach to.
            if (above && row - 1 >= cells.top)
                painter.Put(columnOf(p), row - 1, U'╷', ink);
            if (below && row + 1 < cells.bottom)
                painter.Put(columnOf(p), row + 1, U'╵', ink);
        }
    }
    int thumb = columnOf(c.position);
    painter.Put(thumb, row, c.enabled ? U'█' : U'▒', ink);

    // A press on a column puts the stylus on the thumb of the position that
    // column shows, so the thumb is taken where it is drawn and dragged to
    // where it is let go; on the thumb's own column, the thumb as it stands.
    gwes::TrackbarGeometry g =
        gwes::TrackbarLayout(c.rect.right - c.rect.left, c.rect.bottom - c.rect.top);
    for (int column = cells.left; column < cells.right; ++column) {
        int p = column == thumb || span == 0
                    ? c.position
                    : static_cast<int>(std::clamp<std::int64_t>(
                          c.minimum + RoundDiv(std::int64_t(column - first) * range, span),
                          c.minimum, c.maximum));
        POINT target = {c.rect.left + gwes::ThumbCentreX(g, c.minimum, c.maximum, p),
                        c.rect.top + g.centreY};
        painter.Aim({column, cells.top, column + 1, cells.bottom}, target);
    }
}

void LayOther(Painter& painter, const WindowRows& rows, const SceneControl& c) {
    CellRect cells = painter.Clamp(rows.Cells(c.rect));
    POINT centre = CentreOf(c.rect);
    painter.Aim(cells, centre);
    painter.Text(U"<" + Wide32(c.text) + U">", cells.left, rows.MiddleRow(c.rect), Enabled(c),
                 &centre);
}

void LayFrame(CellScreen& cells, const CellRect& r, const std::wstring& title) {
    for (int column = r.left; column < r.right; ++column) {
        cells.Put(column, r.top, U'─', kPlain);
        cells.Put(column, r.bottom - 1, U'─', kPlain);
    }
    for (int row = r.top; row < r.bottom; ++row) {
        cells.Put(r.left, row, U'│', kPlain);
        cells.Put(r.right - 1, row, U'│', kPlain);
    }
    // The corners come after the lines, which have already written to the same four cells.
    cells.Put(r.left, r.top, U'┌', kPlain);
    cells.Put(r.right - 1, r.top, U'┐', kPlain);
    cells.Put(r.left, r.bottom - 1, U'└', kPlain);
    cells.Put(r.right - 1, r.bottom - 1, U'┘', kPlain);
    std::u32string label = U" " + Wide32(title) + U" ";
    // The title starts two cells in and is cut two cells before the right edge, so the corner and
    // a piece of line always remain.
    for (size_t i = 0; i < label.size() && r.left + 2 + static_cast<int>(i) < r.right - 2; ++i)
        cells.Put(r.left + 2 + static_cast<int>(i), r.top, label[i], kPlain);
}

void LayWindow(CellScreen& cells, const Grid& grid, const SceneWindow& window) {
    CellRect area = grid.Cells(window.rect);
    area.left = std::max(area.left, 1);
    area.right = std::min(area.right, grid.Columns() - 1);
    area.top = std::max(area.top, 1);
    area.bottom = std::min(area.bottom, grid.SoftKeyRow());
    for (int row = area.top; row < area.bottom; ++row)
        for (int column = area.left; column < area.right; ++column) {
            cells.Put(column, row, U' ', kPlain);
            cells.SetStylus(column, row, grid.Pixel(column, row));
        }
    CellRect inside = area;
    if (window.framed && area.right - area.left > 2 && area.bottom - area.top > 2) {
        LayFrame(cells, area, window.title);
        inside = {area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    }
    Painter painter(cells, inside);
    WindowRows rows(grid, window);
    for (const SceneControl& control : window.controls) {
        switch (control.kind) {
        case ControlKind::Static:
            LayStatic(painter, rows, control);
            break;
        case ControlKind::Icon:
            LayIcon(painter, rows, control);
            break;
        case ControlKind::CheckBox:
            LayCheckBox(painter, rows, control);
            break;
        case ControlKind::PushButton:
            LayPushButton(painter, rows, control);
            break;
        case ControlKind::Trackbar:
            LayTrackbar(painter, rows, control);
            break;
        case ControlKind::Other:
            LayOther(painter, rows, control);
            break;
        }
    }
}

// A row across the screen in the bars' colours.
void LayBarRow(CellScreen& cells, const Grid& grid, int row) {
    for (int column = 0; column < grid.Columns(); ++column)
        cells.Put(column, row, U' ', kReverse);
}

void LaySoftKeys(CellScreen& cells, const Grid& grid, const SceneWindow& bar) {
    int row = grid.SoftKeyRow();
    // Each key takes half of the bar: for a bar from 0 to 240 the centres lie at 60 and 180.
    int half = (bar.rect.right - bar.rect.left) / 2;
    const std::wstring* labels[] = {&bar.leftKey, &bar.rightKey};
    for (int side = 0; side < 2; ++side) {
        POINT centre = {bar.rect.left + half / 2 + side * half,
                        (bar.rect.top + bar.rect.bottom) / 2};
        // The outer ends reach to the screen's first and last columns, so the corner cells under
        // the borders press the keys too.
        int from = side == 0 ? 0 : grid.Column(bar.rect.left + half);
        int to = side == 0 ? grid.Column(bar.rect.left + half) : grid.Columns();
        for (int column = from; column < to; ++column)
            cells.SetStylus(column, row, centre);
        std::u32string label = Wide32(*labels[side]);
        // Centred on the key's middle column. A long label may run into the other half, but the
        // stylus points stay divided at the middle.
        int start = grid.Column(centre.x) - static_cast<int>(label.size()) / 2;
        for (size_t i = 0; i < label.size(); ++i)
            cells.Put(start + static_cast<int>(i), row, label[i], kReverse | kBold);
    }
}

} // namespace

// Cells and stylus points lie in two arrays of the same row-by-row layout, index row * columns +
// column.
CellScreen::CellScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns) * rows),
      stylus_(static_cast<size_t>(columns) * rows, POINT{0, 0}) {}

// The column and row must lie on the screen; unlike the other accessors, this one neither clamps
// nor skips.
const Cell& CellScreen::At(int column, int row) const {
    return cells_[static_cast<size_t>(row) * columns_ + column];
}

void CellScreen::Put(int column, int row, char32_t glyph, std::uint8_t style) {
    // Writes outside the screen are ignored, which is what cuts long titles and soft key labels at
    // its edges.
    if (column >= 0 && row >= 0 && column < columns_ && row < rows_)
        cells_[static_cast<size_t>(row) * columns_ + column] = {glyph, style};
}

POINT CellScreen::StylusAt(int column, int row) const {
    // A press outside the screen counts as one on the nearest edge cell.
    column = std::clamp(column, 0, columns_ - 1);
    row = std::clamp(row, 0, rows_ - 1);
    return stylus_[static_cast<size_t>(row) * columns_ + column];
}

void CellScreen::SetStylus(int column, int row, POINT screen) {
    if (column >= 0 && row >= 0 && column < columns_ && row < rows_)
        stylus_[static_cast<size_t>(row) * columns_ + column] = screen;
}

// Has one character for each cell, trailing blanks included, so a character's position is its
// column; the styles are lost.
std::string CellScreen::RowText(int row) const {
    std::wstring text;
    for (int column = 0; column < columns_; ++column)
        text += static_cast<wchar_t>(At(column, row).glyph);
    return WideToUtf8(text);
}

CellScreen LayCells(const Scene& scene) {
    Grid grid(scene.units);
    CellScreen cells(grid.Columns(), grid.Rows());
    // Done before any window is laid, so a press where no window lies still has its own place on
    // the screen.
    for (int row = 0; row < grid.Rows(); ++row)
        for (int column = 0; column < grid.Columns(); ++column)
            cells.SetStylus(column, row, grid.Pixel(column, row));
    for (int row = 1; row < grid.SoftKeyRow(); ++row) {
        cells.Put(0, row, U'│', kPlain);
        cells.Put(grid.Columns() - 1, row, U'│', kPlain);
    }
    LayBarRow(cells, grid, 0);
    std::u32string title = Wide32(scene.title);
    for (size_t i = 0; i < title.size(); ++i)
        cells.Put(1 + static_cast<int>(i), 0, title[i], kReverse | kBold);
    LayBarRow(cells, grid, grid.SoftKeyRow());

    // A soft key bar counts as a window here, so the message appears only when the scene has
    // nothing at all to lay.
    if (scene.windows.empty()) {
        std::vector<std::u32string> lines =
            Wrap(U"No window is shown. A hidden program shows its window again when it is "
                 U"started again.",
                 grid.ScreenColumns() - 6);
        // The block of lines is centred on the screen's rows, and each line by itself across the
        // columns.
        int row = grid.Rows() / 2 - static_cast<int>(lines.size()) / 2;
        for (const std::u32string& line : lines) {
            int column = 1 + (grid.ScreenColumns() - static_cast<int>(line.size())) / 2;
            for (size_t i = 0; i < line.size(); ++i)
                cells.Put(column + static_cast<int>(i), row, line[i], kDim);
            ++row;
        }
    }
    // A soft key bar writes only to its own row, which LayWindow stays above, so its place in the
    // order does not matter; among the other windows the last one ends up on top.
    for (const SceneWindow& window : scene.windows) {
        if (window.kind == WindowKind::SoftKeyBar)
            LaySoftKeys(cells, grid, window);
        else
            LayWindow(cells, grid, window);
    }
    return cells;
}

} // namespace handheld::display
