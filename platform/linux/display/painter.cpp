#include "display/painter.h"

#include "gwes/controls/trackbar_geometry.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

namespace handheld::display {

namespace {

using namespace palette;

RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

RECT Inset(const RECT& r, int by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

bool IsEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// How far off the screen a coordinate is taken: 2^28 pixels, a million
// screens. A rectangle reaching further is drawn as if it ended there, so
// that whatever the painter works out from one (its width and middle, an
// edge moved by a few pixels) fits an int, wherever the scene puts it. On the
// screen that looks the same, but for text centred in a control wider than
// that, which is then centred on the part within reach.
constexpr int kReach = 1 << 28;

RECT WithinReach(const RECT& r) {
    auto within = [](LONG v) { return std::clamp<LONG>(v, -kReach, kReach); };
    return {within(r.left), within(r.top), within(r.right), within(r.bottom)};
}

// Drawing on the framebuffer within a clip rectangle: the control or window
// being painted, as the platform clips a window's painting to itself, and
// never beyond the screen, so that nothing costs more than its pixels.
class Canvas {
  public:
    Canvas(Framebuffer& pixels, const DialogFont* font) : pixels_(pixels), font_(font) {
        ResetClip();
    }

    void ResetClip() { clip_ = {0, 0, Framebuffer::Width(), Framebuffer::Height()}; }
    void ClipTo(const RECT& r) { clip_ = Intersect(clip_, r); }
    const RECT& Clip() const { return clip_; }

    void Pixel(int x, int y, Colour c) {
        if (x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom)
            pixels_.Set(x, y, c);
    }
    void Blend(int x, int y, Colour c, std::uint8_t coverage) {
        if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom)
            return;
        Colour under = pixels_.At(x, y);
        auto mix = [&](std::uint8_t fg, std::uint8_t bg) {
            return static_cast<std::uint8_t>((fg * coverage + bg * (255 - coverage) + 127) / 255);
        };
        pixels_.Set(x, y, {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)});
    }
    void Fill(const RECT& r, Colour c) {
        RECT seen = Intersect(r, clip_);
        for (int y = seen.top; y < seen.bottom; ++y)
            for (int x = seen.left; x < seen.right; ++x)
                pixels_.Set(x, y, c);
    }
    void HLine(int x0, int x1, int y, Colour c) { Fill({x0, y, x1, y + 1}, c); }
    void VLine(int x, int y0, int y1, Colour c) { Fill({x, y0, x + 1, y1}, c); }
    void Frame(const RECT& r, Colour c) {
        HLine(r.left, r.right, r.top, c);
        HLine(r.left, r.right, r.bottom - 1, c);
        VLine(r.left, r.top, r.bottom, c);
        VLine(r.right - 1, r.top, r.bottom, c);
    }
    // The platform's focus rectangle: every other pixel of the outline.
    void FocusRect(const RECT& r) {
        RECT seen = Intersect(r, clip_);
        for (int x = seen.left; x < seen.right; ++x)
            if ((x - r.left) % 2 == 0) {
                Pixel(x, r.top, kFrame);
                Pixel(x, r.bottom - 1, kFrame);
            }
        for (int y = seen.top; y < seen.bottom; ++y)
            if ((y - r.top) % 2 == 0) {
                Pixel(r.left, y, kFrame);
                Pixel(r.right - 1, y, kFrame);
            }
    }
    // A raised face (a button, a thumb), or pressed in.
    void Face(const RECT& r, Colour outline, bool pressed) {
        Fill(r, kFace);
        Frame(r, outline);
        RECT inner = Inset(r, 1);
        Colour lit = pressed ? kShadow : kHighlight, unlit = pressed ? kFace : kShadow;
        HLine(inner.left, inner.right - 1, inner.top, lit);
        VLine(inner.left, inner.top, inner.bottom - 1, lit);
        HLine(inner.left, inner.right, inner.bottom - 1, unlit);
        VLine(inner.right - 1, inner.top, inner.bottom, unlit);
    }

    int TextWidth(const std::wstring& text) const { return font_ ? font_->TextWidth(text) : 0; }
    int Ascent() const { return font_ ? font_->Ascent() : 0; }
    int CellHeight() const { return font_ ? font_->CellHeight() : 0; }
    void Text(const std::wstring& text, int x, int baseline, Colour c) {
        if (font_)
            font_->Draw(text, x, baseline,
                        [&](int px, int py, std::uint8_t coverage) { Blend(px, py, c, coverage); });
    }
    // Text vertically centred in `r`, from `x`.
    void TextMiddle(const std::wstring& text, int x, const RECT& r, Colour c) {
        Text(text, x, r.top + (r.bottom - r.top - CellHeight()) / 2 + Ascent(), c);
    }

  private:
    Framebuffer& pixels_;
    const DialogFont* font_;
    RECT clip_;
};

// The lines of a static control's text, broken between words to fit `width`
// as the platform's word-wrapping statics do.
std::vector<std::wstring> WrapLines(const Canvas& canvas, const std::wstring& text, int width) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring paragraph =
            text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        std::wstring line;
        size_t at = 0;
        while (at <= paragraph.size()) {
            size_t space = paragraph.find(L' ', at);
            std::wstring word =
                paragraph.substr(at, space == std::wstring::npos ? space : space - at);
            std::wstring tried = line.empty() ? word : line + L" " + word;
            if (!line.empty() && canvas.TextWidth(tried) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = tried;
            }
            if (space == std::wstring::npos)
                break;
            at = space + 1;
        }
        lines.push_back(line);
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return lines;
}

const int kNoWordWrap = 0x0C; // SS_LEFTNOWORDWRAP

void PaintStatic(Canvas& canvas, const SceneControl& c) {
    Colour colour = c.enabled ? kText : kGreyText;
    int width = c.rect.right - c.rect.left;
    int type = static_cast<int>(c.style & 0x1F);
    std::vector<std::wstring> lines =
        type == kNoWordWrap ? std::vector<std::wstring>{c.text} : WrapLines(canvas, c.text, width);
    int baseline = c.rect.top + canvas.Ascent();
    for (const std::wstring& line : lines) {
        int x = c.rect.left;
        if (type == SS_CENTER)
            x += (width - canvas.TextWidth(line)) / 2;
        else if (type == SS_RIGHT)
            x += width - canvas.TextWidth(line);
        canvas.Text(line, x, baseline, colour);
        baseline += canvas.CellHeight();
    }
}

// The system's error icon, as the platform's message box shows it: a red
// disc with a white X across it, centred in the control and as large as it
// allows, its edges smoothed (each pixel sampled 4 x 4 times).
void PaintIcon(Canvas& canvas, const SceneControl& c) {
    if (c.icon != gwes::SystemIcon::Error)
        return;
    double width = double(c.rect.right) - c.rect.left, height = double(c.rect.bottom) - c.rect.top;
    double radius = std::min(width, height) / 2, arm = radius * 0.45,
           stroke = std::max(1.0, radius / 7);
    double centreX = c.rect.left + width / 2, centreY = c.rect.top + height / 2;
    // The distance from a point, taken from the centre, to the nearer of
    // the X's two strokes.
    auto fromX = [&](double dx, double dy) {
        double along = std::clamp((dx + dy) / 2, -arm, arm),
               across = std::clamp((dx - dy) / 2, -arm, arm);
        return std::min(std::hypot(dx - along, dy - along), std::hypot(dx - across, dy + across));
    };
    const RECT& seen = canvas.Clip(); // within the control already
    for (int y = seen.top; y < seen.bottom; ++y)
        for (int x = seen.left; x < seen.right; ++x) {
            int disc = 0, cross = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double dx = x + (sx + 0.5) / 4 - centreX, dy = y + (sy + 0.5) / 4 - centreY;
                    if (std::hypot(dx, dy) > radius)
                        continue;
                    ++disc;
                    cross += fromX(dx, dy) <= stroke;
                }
            if (disc)
                canvas.Blend(x, y, kErrorIcon, static_cast<std::uint8_t>(disc * 255 / 16));
            if (cross)
                canvas.Blend(x, y, kWindow, static_cast<std::uint8_t>(cross * 255 / 16));
        }
}

void PaintPushButton(Canvas& canvas, const SceneControl& c) {
    RECT face = c.rect;
    if (c.defaultButton) {
        canvas.Frame(face, kFrame);
        face = Inset(face, 1);
    }
    canvas.Face(face, c.enabled ? kFrame : kShadow, c.pushed);
    int shift = c.pushed ? 1 : 0;
    int width = canvas.TextWidth(c.text);
    int x = (c.rect.left + c.rect.right - width) / 2 + shift;
    RECT middle = {c.rect.left, c.rect.top + shift, c.rect.right, c.rect.bottom + shift};
    canvas.TextMiddle(c.text, x, middle, c.enabled ? kText : kGreyText);
    if (c.focused)
        canvas.FocusRect(Inset(c.rect, 3));
}

// The platform's check mark, seven pixels square.
const char* const kCheckMark[] = {
    "......x", ".....xx", "x...xxx", "xx.xxx.", "xxxxx..", ".xxx...", "..x....",
};
constexpr int kCheckBoxSize = 13;
constexpr int kCheckBoxGap = 4; // from the box to its text

void PaintCheckBox(Canvas& canvas, const SceneControl& c) {
    int top = c.rect.top + (c.rect.bottom - c.rect.top - kCheckBoxSize) / 2;
    RECT box = {c.rect.left, top, c.rect.left + kCheckBoxSize, top + kCheckBoxSize};
    canvas.Fill(box, kWindow);
    canvas.Frame(box, c.enabled ? kFrame : kShadow);
    if (c.check != BST_UNCHECKED) {
        Colour mark = c.enabled && c.check == BST_CHECKED ? kText : kGreyText;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                if (kCheckMark[y][x] == 'x')
                    canvas.Pixel(box.left + 3 + x, box.top + 3 + y, mark);
    }
    int textX = box.right + kCheckBoxGap;
    canvas.TextMiddle(c.text, textX, c.rect, c.enabled ? kText : kGreyText);
    if (c.focused && !c.text.empty()) {
        int textTop = c.rect.top + (c.rect.bottom - c.rect.top - canvas.CellHeight()) / 2;
        canvas.FocusRect({textX - 1, textTop - 1, textX + canvas.TextWidth(c.text) + 1,
                          textTop + canvas.CellHeight() + 1});
    }
}

void PaintTrackbar(Canvas& canvas, const SceneControl& c) {
    int width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
    gwes::TrackbarGeometry g = gwes::TrackbarLayout(width, height);
    int left = c.rect.left, top = c.rect.top;
    Colour ink = c.enabled ? kFrame : kShadow;

    // Disabled, as the device greys a trackbar: a grey channel, grey ticks
    // and a hollow thumb outlined in grey, nothing raised or in black.
    RECT channel = {left + g.channelLeft - 3, top + g.centreY - 2, left + g.channelRight + 4,
                    top + g.centreY + 2};
    canvas.Fill(channel, c.enabled ? kWindow : kFace);
    canvas.Frame(channel, kShadow);

    RECT thumb = gwes::ThumbRect(g, c.minimum, c.maximum, c.position);
    if (!(c.style & TBS_NOTICKS)) {
        bool above = (c.style & TBS_BOTH) || (c.style & TBS_TOP);
        bool below = (c.style & TBS_BOTH) || !(c.style & TBS_TOP);
        // Automatic ticks stand at every position; otherwise only the ends
        // are marked. Only those within the clip are gone through: a
        // trackbar may be far wider than the screen.
        for (int p :
             gwes::TickPositionsWithin(g, c.minimum, c.maximum, c.style & TBS_AUTOTICKS,
                                       canvas.Clip().left - left, canvas.Clip().right - left)) {
            int x = left + gwes::ThumbCentreX(g, c.minimum, c.maximum, p);
            if (above)
                canvas.VLine(x, top + thumb.top - 4, top + thumb.top - 1, ink);
            if (below)
                canvas.VLine(x, top + thumb.bottom + 1, top + thumb.bottom + 4, ink);
        }
    }
    RECT face = {left + thumb.left, top + thumb.top, left + thumb.right, top + thumb.bottom};
    if (c.enabled) {
        canvas.Face(face, ink, false);
    } else {
        canvas.Fill(face, kWindow);
        canvas.Frame(face, ink);
    }
    if (c.focused)
        canvas.FocusRect(c.rect);
}

void PaintOther(Canvas& canvas, const SceneControl& c) {
    canvas.Frame(c.rect, c.enabled ? kFrame : kShadow);
    canvas.TextMiddle(c.text, c.rect.left + 2, c.rect, c.enabled ? kText : kGreyText);
}

void PaintControl(Canvas& canvas, const SceneControl& c) {
    switch (c.kind) {
    case ControlKind::Static:
        PaintStatic(canvas, c);
        break;
    case ControlKind::Icon:
        PaintIcon(canvas, c);
        break;
    case ControlKind::PushButton:
        PaintPushButton(canvas, c);
        break;
    case ControlKind::CheckBox:
        PaintCheckBox(canvas, c);
        break;
    case ControlKind::Trackbar:
        PaintTrackbar(canvas, c);
        break;
    case ControlKind::Other:
        PaintOther(canvas, c);
        break;
    }
}

void PaintSoftKeys(Canvas& canvas, const SceneWindow& bar) {
    canvas.Fill(bar.rect, kBar);
    int half = (bar.rect.right - bar.rect.left) / 2;
    canvas.VLine(bar.rect.left + half, bar.rect.top + 4, bar.rect.bottom - 4, kShadow);
    const std::wstring* labels[] = {&bar.leftKey, &bar.rightKey};
    for (int side = 0; side < 2; ++side) {
        // Centred where a tap presses the key.
        int centre = bar.rect.left + half / 2 + side * half;
        canvas.TextMiddle(*labels[side], centre - canvas.TextWidth(*labels[side]) / 2, bar.rect,
                          kBarText);
    }
}

void PaintWindow(Canvas& canvas, const SceneWindow& window) {
    if (window.kind == WindowKind::SoftKeyBar) {
        PaintSoftKeys(canvas, window);
        return;
    }
    if (window.framed) {
        RECT shadow = {window.rect.left + 3, window.rect.top + 3, window.rect.right + 3,
                       window.rect.bottom + 3};
        canvas.Fill(shadow, kShadow);
    }
    canvas.Fill(window.rect, kWindow);
    if (window.framed)
        canvas.Frame(window.rect, kFrame);
    for (const SceneControl& control : window.controls) {
        canvas.ResetClip();
        canvas.ClipTo(window.rect);
        canvas.ClipTo(control.rect);
        if (!IsEmpty(canvas.Clip()))
            PaintControl(canvas, control);
    }
    canvas.ResetClip();
}

void PaintDesktop(Canvas& canvas) {
    RECT work = gwes::WorkArea();
    canvas.Fill(work, kDesktop);
    RECT text = Inset(work, 24);
    text.top = (work.top + work.bottom) / 2 - canvas.CellHeight();
    SceneControl hint;
    hint.style = SS_CENTER;
    hint.rect = text;
    hint.text = L"No window is shown. A hidden program shows its window again when it is "
                L"started again.";
    hint.enabled = false;
    PaintStatic(canvas, hint);
}

} // namespace

Framebuffer Paint(const Scene& given, const DialogFont* font) {
    Scene scene = given;
    for (SceneWindow& window : scene.windows) {
        window.rect = WithinReach(window.rect);
        for (SceneControl& control : window.controls)
            control.rect = WithinReach(control.rect);
    }
    Framebuffer pixels;
    Canvas canvas(pixels, font);
    canvas.Fill({0, 0, gwes::kScreenWidth, gwes::kScreenHeight}, kWindow);
    RECT title = {0, 0, gwes::kScreenWidth, gwes::kTitleBarHeight};
    canvas.Fill(title, kBar);
    canvas.TextMiddle(scene.title, 6, title, kBarText);
    // The shell's bar is there whether or not the front window has keys on it.
    canvas.Fill(gwes::MenuBarArea(), kBar);
    if (scene.windows.empty())
        PaintDesktop(canvas);
    for (const SceneWindow& window : scene.windows)
        PaintWindow(canvas, window);
    return pixels;
}

} // namespace handheld::display
