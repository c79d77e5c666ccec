// The control panel's screen, with the program's own dialog template and
// dialog procedure running on a window thread of the test: where the display
// finds every control, where the painter draws it, what the terminal's cells
// show and where a press on them goes, and what the front ends' input does.
#include "display/cell_screen.h"
#include "display/display.h"
#include "display/display_driver.h"
#include "display/input_queue.h"
#include "display/painter.h"
#include "gwes/controls/trackbar_geometry.h"
#include "gwes/input.h"
#include "kernel/process_instance.h"
#include "testing/fresh_device_test.h"

#include "app/app_state.h"
#include "ui/equaliser_dialog.h"
#include "ui/resources/resource.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace handheld::display;
using handheld::gwes::BaseUnits;

// The panel as the program runs it, on a thread of its own.
class PanelTest : public handheld::testing::FreshDeviceTest {
  protected:
    // A modal dialog call blocks until the dialog ends, so the dialog gets its own thread and this
    // one polls for up to ten seconds. Tests may use panel_ only after this returns without
    // failure: by then the window was found, is visible and has its menu bar.
    void SetUp() override {
        ResetSettings();
        InitCommonControls();
        // Set before the thread starts, because the thread looks up the template through it.
        AppState.Instance = handheld::kernel::ProcessInstance();
        thread_ = std::thread([this] {
            HRSRC found =
                FindResourceW(AppState.Instance, MAKEINTRESOURCEW(IDD_EQUALISER), RT_DIALOG);
            auto dialogTemplate =
                static_cast<LPCDLGTEMPLATEW>(LoadResource(AppState.Instance, found));
            result_ = DialogBoxIndirectParamW(AppState.Instance, dialogTemplate, NULL,
                                              EqualiserDialogProc, 0);
            // Stored after result_, so whoever reads ended_ as true also reads the dialog's final
            // result.
            ended_ = true;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The order of the terms matters: panel_ is assigned before IsWindowVisible reads it. A
        // dialog that ends early leaves the loop at once, and the assertion after the loop reports
        // it without waiting for the deadline.
        while (!ended_ && (!(panel_ = FindWindowW(L"Dialog", EQUALISER_TITLE)) ||
                           !IsWindowVisible(panel_) || !AppState.MenuBar)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the panel did not open";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(ended_) << "the panel did not open";
    }
    // A panel still open is cancelled by a posted command. The join must come before the members
    // go, since the thread writes ended_ and result_, and destroying a joinable std::thread
    // terminates the process.
    void TearDown() override {
        if (!ended_)
            PostMessageW(panel_, WM_COMMAND, IDCANCEL, 0);
        thread_.join();
    }

    // A failed gather is recorded as a test failure and yields an empty scene, so the caller runs
    // on and has to cope with a scene without windows.
    Scene Now() {
        std::optional<Scene> scene = GatherScene(5000);
        EXPECT_TRUE(scene.has_value());
        return scene.value_or(Scene());
    }
    // Searches the front window, which is the dialog, and throws if the scene has no windows. The
    // pointer points into `scene` and lives no longer than it does. The first match wins, so -1,
    // which both labels carry, finds just "Volume:".
    const SceneControl* Control(const Scene& scene, int id) {
        for (const SceneControl& control : scene.windows.at(0).controls)
            if (control.id == id)
                return &control;
        return nullptr;
    }
    // Polls every 2 ms and reads the flag once more at the end, so a dialog that ends right at the
    // limit still counts as ended.
    bool EndsWithin(std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ended_;
    }

    HWND panel_ = NULL;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    // Starts at -1 so that it can't be mistaken for the 0 that Cancel gives.
    std::atomic<INT_PTR> result_{-1};
};

// Positions and sizes are in dialog units, not pixels; OnScreen turns them into screen rectangles.
struct TemplateItem {
    int id;
    const wchar_t* text;
    int x, y, cx, cy;
};

// The dialog template's controls, in its order.
const TemplateItem kTemplate[] = {
    {-1, L"Volume:", 7, 14, 80, 8},
    {IDC_VOLUME, L"", 7, 23, 142, 19},
    {IDC_ENABLE, L"Enable equaliser", 7, 3, 68, 10},
    {IDC_BAND0, L"", 7, 43, 142, 19},
    {IDC_BAND1, L"", 7, 63, 142, 19},
    {IDC_BAND2, L"", 7, 83, 142, 19},
    {IDC_BAND3, L"", 7, 103, 142, 19},
    {IDC_BAND4, L"", 7, 123, 142, 19},
    {-1, L"Zelto EQ by Orvane", 29, 142, 97, 8},
    {IDC_RESET, L"Reset", 101, 2, 43, 13},
};

// The converted rectangle is relative to the dialog, so the work area's corner is added to its
// edges. With base units 6 wide, x 7 is 10.5 pixels and rounds to 11, and the right edge at 7 +
// 142 = 149 units is 223.5 and rounds to 224, inside the 240-pixel screen.
RECT OnScreen(const TemplateItem& item) {
    RECT work = handheld::gwes::WorkArea();
    RECT r = handheld::gwes::DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    return {work.left + r.left, work.top + r.top, work.left + r.right, work.top + r.bottom};
}

// As text, all four edges go into one comparison, and a mismatch prints both rectangles whole.
std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

TEST_F(PanelTest, ControlsStandWhereTheTemplatePutsThemInTheDialogFontsBaseUnits) {
    // Fatal, because the next line dereferences the font.
    ASSERT_NE(TheDialogFont(), nullptr);
    BaseUnits measured = TheDialogFont()->BaseUnits();
    BaseUnits used = handheld::gwes::DialogBaseUnits();
    EXPECT_EQ(used.x, measured.x);
    EXPECT_EQ(used.y, measured.y);

    Scene scene = Now();
    ASSERT_EQ(scene.windows.size(), 2u); // the dialog, its soft-key bar above it
    const SceneWindow& dialog = scene.windows[0];
    EXPECT_EQ(scene.title, EQUALISER_TITLE);
    EXPECT_FALSE(dialog.framed) << "a full-screen dialog";
    // Fatal, because the loop indexes both lists by the same i.
    ASSERT_EQ(dialog.controls.size(), std::size(kTemplate));
    // Compares by index, not by id: this also fixes the controls' order, and the two labels share
    // the id -1.
    for (size_t i = 0; i < std::size(kTemplate); ++i) {
        const SceneControl& control = dialog.controls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(control.id, kTemplate[i].id);
        EXPECT_EQ(control.text, kTemplate[i].text);
        EXPECT_EQ(Describe(control.rect), Describe(OnScreen(kTemplate[i])));
        // The panel was laid out for the device's screen and stays on it.
        EXPECT_LE(control.rect.right, handheld::gwes::kScreenWidth);
    }
    EXPECT_EQ(scene.windows[1].kind, WindowKind::SoftKeyBar);
    EXPECT_EQ(scene.windows[1].leftKey, L"Hide");
    EXPECT_EQ(scene.windows[1].rightKey, L"Exit");
}

// The expected pixels are worked out from the same scene the painter was given, so the test ties
// drawing to the geometry that input uses.
TEST_F(PanelTest, ThePainterDrawsEveryControlOnItsRectangleAndEveryThumbWhereInputFindsIt) {
    Scene scene = Now();
    Framebuffer pixels = Paint(scene, TheDialogFont());
    for (const SceneControl& c : scene.windows[0].controls) {
        SCOPED_TRACE(c.id);
        Colour outline = c.enabled ? palette::kFrame : palette::kShadow;
        // Halfway down, a sample on the left or right edge meets the outline's side and not a
        // corner.
        int middle = (c.rect.top + c.rect.bottom) / 2;
        switch (c.kind) {
        case ControlKind::Trackbar: {
            handheld::gwes::TrackbarGeometry g = handheld::gwes::TrackbarLayout(
                c.rect.right - c.rect.left, c.rect.bottom - c.rect.top);
            // The thumb is relative to the trackbar, so c.rect's corner is added for each sample.
            RECT thumb = handheld::gwes::ThumbRect(g, c.minimum, c.maximum, c.position);
            int y = c.rect.top + thumb.top + 2; // within the thumb, clear of the channel
            EXPECT_EQ(pixels.At(c.rect.left + thumb.left, y), outline);
            // Right edges are exclusive: the last outlined column is right - 1, and the column at
            // right is background already.
            EXPECT_EQ(pixels.At(c.rect.left + thumb.right - 1, y), outline);
            EXPECT_EQ(pixels.At(c.rect.left + thumb.left - 1, y), palette::kWindow);
            EXPECT_EQ(pixels.At(c.rect.left + thumb.right, y), palette::kWindow);
            break;
        }
        case ControlKind::PushButton:
            EXPECT_EQ(pixels.At(c.rect.left, middle), outline);
            EXPECT_EQ(pixels.At(c.rect.right - 1, middle), outline);
            EXPECT_EQ(pixels.At(c.rect.left - 1, middle), palette::kWindow);
            EXPECT_EQ(pixels.At(c.rect.right, middle), palette::kWindow);
            break;
        // Only the left edge is checked, as the box's square stands there and its label follows on
        // the right.
        case ControlKind::CheckBox:
            EXPECT_EQ(pixels.At(c.rect.left, middle), outline);
            EXPECT_EQ(pixels.At(c.rect.left - 1, middle), palette::kWindow);
            break;
        default: {
            // Text, and nothing of it beside the control (its neighbours
            // above and below stand close).
            int ink = 0;
            // The scan reaches two columns past each side, so text that spills over sideways is
            // caught. Any pixel that differs from the background counts as ink.
            for (int y = c.rect.top; y < c.rect.bottom; ++y)
                for (int x = c.rect.left - 2; x < c.rect.right + 2; ++x) {
                    bool inside = x >= c.rect.left && x < c.rect.right;
                    if (pixels.At(x, y) != palette::kWindow) {
                        EXPECT_TRUE(inside) << x << "," << y;
                        ++ink;
                    }
                }
            // Without a minimum, a label that was not drawn at all would pass.
            EXPECT_GT(ink, 20);
        }
        }
    }
    EXPECT_EQ(pixels.At(1, 1), palette::kBar);
    EXPECT_EQ(pixels.At(1, handheld::gwes::kScreenHeight - 2), palette::kBar);
}

TEST_F(PanelTest, TerminalCellsShowThePanelAndAPressOnATrackbarColumnTakesItsPosition) {
    // Ticks the box before the scene is gathered, which is why the cells are expected to show
    // "[x]".
    ASSERT_TRUE(
        handheld::gwes::DeliverTap(handheld::gwes::CentreOf(GetDlgItem(panel_, IDC_ENABLE))));
    Scene scene = Now();
    CellScreen cells = LayCells(scene);
    std::string all;
    for (int row = 0; row < cells.Rows(); ++row)
        all += cells.RowText(row) + "\n";
    for (const char* text : {"Zelto Equaliser", "[x] Enable equaliser", "Volume:", "[  Reset  ]",
                             "Zelto EQ by Orvane", "Hide", "Exit"})
        EXPECT_NE(all.find(text), std::string::npos) << text << " in\n" << all;
    EXPECT_LE(cells.Rows(), 24) << "fits a terminal of 24 lines";

    // Every cell of the check box and of Reset sends the stylus to its centre.
    for (int id : {IDC_ENABLE, IDC_RESET}) {
        const SceneControl* c = Control(scene, id);
        ASSERT_NE(c, nullptr);
        POINT centre = handheld::gwes::CentreOf(c->handle);
        // Counts the cells that map exactly to the control's centre; each comparison adds 0 or 1.
        size_t found = 0;
        for (int row = 0; row < cells.Rows(); ++row)
            for (int column = 0; column < cells.Columns(); ++column) {
                POINT p = cells.StylusAt(column, row);
                found += p.x == centre.x && p.y == centre.y;
            }
        EXPECT_GE(found, 5u) << id;
    }

    // Along a band's row: the thumb's column takes the thumb as it stands;
    // every column sends the stylus to the thumb centre of one position,
    // positions going up from left to right and spanning the range.
    const SceneControl* band = Control(scene, IDC_BAND2);
    ASSERT_NE(band, nullptr);
    handheld::gwes::TrackbarGeometry g = handheld::gwes::TrackbarLayout(
        band->rect.right - band->rect.left, band->rect.bottom - band->rect.top);
    // A full block could belong to another slider's thumb, so the row must also send the stylus to
    // this band's centre line. It stays -1 when no cell matches.
    int thumbRow = -1;
    for (int row = 0; row < cells.Rows(); ++row)
        for (int column = 0; column < cells.Columns(); ++column)
            if (cells.At(column, row).glyph == U'█' &&
                cells.StylusAt(column, row).y == band->rect.top + g.centreY)
                thumbRow = row;
    ASSERT_GE(thumbRow, 0) << all;
    std::vector<int> positions;
    RECT thumb = handheld::gwes::ThumbRect(g, band->minimum, band->maximum, band->position);
    for (int column = 0; column < cells.Columns(); ++column) {
        POINT p = cells.StylusAt(column, thumbRow);
        // Columns that don't lead to the band's centre line are outside its track and are skipped.
        if (p.y != band->rect.top + g.centreY)
            continue;
        int x = p.x - band->rect.left;
        int position = handheld::gwes::PositionAtX(g, band->minimum, band->maximum, x);
        // A round trip: x gives a position, and that position's thumb centre must be x again. A
        // column that pointed between two centres would fail here.
        EXPECT_EQ(handheld::gwes::ThumbCentreX(g, band->minimum, band->maximum, position), x);
        if (cells.At(column, thumbRow).glyph == U'█') {
            EXPECT_TRUE(x >= thumb.left && x < thumb.right) << "the drawn thumb takes the stylus";
        }
        positions.push_back(position);
    }
    // Fatal, because front() and back() need a vector that isn't empty. Neighbouring columns may
    // share a position, which is_sorted accepts.
    ASSERT_GT(positions.size(), 20u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.front(), band->minimum);
    EXPECT_EQ(positions.back(), band->maximum);
}

// Hiding leaves the dialog running: its thread goes on, and TearDown still cancels it.
TEST_F(PanelTest, TheLeftSoftKeyHidesThePanelAndTheScreenShowsNothingButTheHint) {
    InputQueue input;
    input.SoftKey(false);
    input.Drain();
    // Checked with no wait, so the key's effect must be complete when Drain returns.
    EXPECT_FALSE(IsWindowVisible(panel_));
    Scene scene = Now();
    // The soft-key bar has to go along with the dialog, and a scene without windows is still a
    // valid scene, not a failed gather.
    EXPECT_TRUE(scene.windows.empty());
    CellScreen cells = LayCells(scene);
    std::string all;
    for (int row = 0; row < cells.Rows(); ++row)
        all += cells.RowText(row);
    EXPECT_NE(all.find("No window is shown."), std::string::npos) << all;
    EXPECT_EQ(all.find("Hide"), std::string::npos) << all;
}

// The panel's cells with the dialog laid out in other base units, as a
// dialog font other than the device's gives them.
class PanelCellsTest : public PanelTest, public ::testing::WithParamInterface<BaseUnits> {
  protected:
    void SetUp() override {
        // The display, once started, has set the units of its own font.
        EnsureDisplay();
        ASSERT_TRUE(handheld::gwes::SetDialogBaseUnits(GetParam()));
        PanelTest::SetUp();
    }
    void TearDown() override {
        PanelTest::TearDown();
        handheld::gwes::SetDialogBaseUnits(saved_);
    }
    BaseUnits saved_ = handheld::gwes::DialogBaseUnits();
};

// The sliders are 20 dialog units apart, two and a half rows of eight: they
// stand three rows apart each, not alternately two and three; the volume's
// eight positions have ticks the same number of columns apart.
TEST_P(PanelCellsTest, TheSlidersStandEvenlyAndTheirTicksToo) {
    CellScreen cells = LayCells(Now());
    std::string all;
    std::vector<int> channelRows; // where the thumbs are
    for (int row = 0; row < cells.Rows(); ++row) {
        all += cells.RowText(row) + "\n";
        for (int column = 0; column < cells.Columns(); ++column)
            if (cells.At(column, row).glyph == U'▒' || cells.At(column, row).glyph == U'█') {
                channelRows.push_back(row);
                break;
            }
    }
    EXPECT_EQ(channelRows, (std::vector<int>{4, 7, 10, 13, 16, 19})) << all;
    std::vector<int> ticks;
    for (int column = 0; column < cells.Columns(); ++column)
        if (cells.At(column, 3).glyph == U'╷')
            ticks.push_back(column);
    EXPECT_EQ(ticks, (std::vector<int>{6, 10, 14, 18, 22, 26, 30, 34})) << all;
}

INSTANTIATE_TEST_SUITE_P(BaseUnits, PanelCellsTest,
                         ::testing::Values(BaseUnits{6, 13}, BaseUnits{5, 11}, BaseUnits{6, 12}),
                         [](const ::testing::TestParamInfo<BaseUnits>& info) {
                             return std::to_string(info.param.x) + "x" +
                                    std::to_string(info.param.y);
                         });

// Closing the desktop window (or Ctrl+C in the terminal) ends the panel as
// Cancel does, shown or hidden: the program then saves its settings.
class CloseTest : public PanelTest, public ::testing::WithParamInterface<bool> {};

// The parameter says whether the panel is hidden before it is closed. TearDown then finds ended_
// set and just joins the thread.
TEST_P(CloseTest, ClosingEndsThePanelAsCancel) {
    InputQueue input;
    if (GetParam()) {
        input.SoftKey(false); // Hide
        input.Drain();
        ASSERT_FALSE(IsWindowVisible(panel_));
    }
    // No Drain follows, unlike after SoftKey: closing has to reach the panel without one.
    input.Close();
    EXPECT_TRUE(EndsWithin(std::chrono::seconds(10)));
    EXPECT_EQ(result_, 0); // EndDialog(window, 0), as Exit ends it
}

// Bool() yields false and true, so the test runs once with the panel shown and once with it
// hidden.
INSTANTIATE_TEST_SUITE_P(ShownAndHidden, CloseTest, ::testing::Bool());

} // namespace
