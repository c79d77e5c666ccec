// The screen on terminals of every size: placed whole where it fits, else a
// notice that says how large the terminal must be, within the terminal, in
// fewer words on a small one.
#include "display/terminal_layout.h"

#include <gtest/gtest.h>

namespace {

using handheld::display::LayOutTerminal;
using handheld::display::TerminalLayout;

constexpr int kColumns = 42, kRows = 23; // the screen's cells

TEST(TerminalLayoutTest, TheScreenIsShownWholeOrTheNoticeSaysHowLargeTheTerminalMustBe) {
    struct Case {
        int columns, rows;
        bool fits;
        int left;
        bool hints;
    } cases[] = {
        {80, 24, true, 19, true},   {42, 24, true, 0, true},   {43, 23, true, 0, false},
        {60, 20, false, 0, false},  {50, 12, false, 0, false}, {41, 30, false, 0, false},
        {100, 22, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        TerminalLayout layout = LayOutTerminal(c.columns, c.rows, kColumns, kRows);
        EXPECT_EQ(layout.fits, c.fits);
        if (c.fits) {
            EXPECT_EQ(layout.left, c.left);
            EXPECT_EQ(layout.hints, c.hints);
            EXPECT_TRUE(layout.notice.empty());
            continue;
        }
        std::string text;
        for (const std::string& line : layout.notice) {
            EXPECT_LE(static_cast<int>(line.size()), c.columns) << line;
            text += line + " ";
        }
        EXPECT_NE(text.find("too small"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(c.columns) + " x " + std::to_string(c.rows)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("at least 42 x 23"), std::string::npos) << text;
        EXPECT_NE(text.find("Ctrl+C closes the program."), std::string::npos) << text;
    }
}

// Down to a terminal a few words wide and a few lines high, the notice is
// said in fewer words, and whole: every line within the width, no word cut
// and none left off, the sizes and Ctrl+C still in it.
TEST(TerminalLayoutTest, ASmallTerminalShowsAShorterNoticeWhole) {
    struct Case {
        int columns, rows;
    } cases[] = {{30, 5}, {40, 3}, {24, 6}, {20, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        TerminalLayout layout = LayOutTerminal(c.columns, c.rows, kColumns, kRows);
        ASSERT_FALSE(layout.fits);
        ASSERT_FALSE(layout.notice.empty());
        EXPECT_LE(static_cast<int>(layout.notice.size()), c.rows);
        std::string text;
        for (const std::string& line : layout.notice) {
            EXPECT_LE(static_cast<int>(line.size()), c.columns) << line;
            EXPECT_EQ(line.find("  "), std::string::npos) << line;
            text += (text.empty() ? "" : " ") + line;
        }
        EXPECT_NE(text.find("small"), std::string::npos) << text;
        EXPECT_NE(text.find("42 x 23"), std::string::npos) << text;
        EXPECT_NE(text.find("Ctrl+C closes"), std::string::npos) << text;
        EXPECT_EQ(text.back(), '.') << "nothing left off: " << text;
        if (c.columns >= 30) {
            EXPECT_NE(text.find(std::to_string(c.columns) + " x " + std::to_string(c.rows)),
                      std::string::npos)
                << text;
        }
    }
}

TEST(TerminalLayoutTest, ATinyTerminalShowsWhatOfTheNoticeFits) {
    TerminalLayout layout = LayOutTerminal(8, 3, kColumns, kRows);
    EXPECT_FALSE(layout.fits);
    ASSERT_EQ(layout.notice.size(), 3u);
    for (const std::string& line : layout.notice)
        EXPECT_LE(line.size(), 8u) << line;
    EXPECT_EQ(layout.notice[0], "Too");
    EXPECT_TRUE(LayOutTerminal(0, 0, kColumns, kRows).notice.empty());
}

} // namespace
