// The window line: every title and class a window can have is written as
// one line that shows no control character and reads back as it was, and
// lines of other shapes are not taken for windows.
#include "formats/window_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using handheld::gwes::FormatListedWindow;
using handheld::gwes::FormatWindowLine;
using handheld::gwes::ParseListedWindow;
using handheld::gwes::ParseWindowLine;
using handheld::gwes::QuoteText;
using handheld::gwes::UnquoteText;
using handheld::gwes::WindowLine;

struct TitleCase {
    std::string title;
    std::string written; // the title as the line writes it, quotes included
};

const TitleCase kTitles[] = {
    {"Zelto Equaliser", "\"Zelto Equaliser\""},
    {"", "\"\""},
    {"Say \"hi\"", "\"Say \\\"hi\\\"\""},
    {"\"", "\"\\\"\""},
    {"C:\\Windows\\", "\"C:\\\\Windows\\\\\""},
    {"\\\"", "\"\\\\\\\"\""},
    {"\\x41 is not A", "\"\\\\x41 is not A\""},
    {"  spaced  out  ", "\"  spaced  out  \""},
    {"Égaliseur — Zelto ✓ 均衡器", "\"Égaliseur — Zelto ✓ 均衡器\""},
    {"two\nlines", "\"two\\nlines\""},
    {"tab\there\r", "\"tab\\there\\r\""},
    {"\x1b[2Jgone", "\"\\x1b[2Jgone\""},
    {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
    {"del\x7f", "\"del\\x7f\""},
    {"csi\xc2\x9b"
     "31m",
     "\"csi\\xc2\\x9b31m\""},             // U+009B, a terminal's CSI
    {"nbsp\xc2\xa0", "\"nbsp\xc2\xa0\""}, // U+00A0 is shown, not obeyed
    {"0x1 shown Dialog \"x\"", "\"0x1 shown Dialog \\\"x\\\"\""},
};

TEST(WindowLineTest, EveryTitleIsOneLineThatReadsBackAsItWas) {
    for (const TitleCase& c : kTitles) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(QuoteText(c.title), c.written);
        EXPECT_EQ(UnquoteText(c.written), c.title);
        for (bool shown : {true, false}) {
            const WindowLine window{"0x1a2b00000010", shown, "Dialog", c.title};
            const std::string line = FormatWindowLine(window);
            EXPECT_EQ(line, std::string("0x1a2b00000010 ") + (shown ? "shown" : "hidden") +
                                " Dialog " + c.written);
            std::optional<WindowLine> read = ParseWindowLine(line);
            ASSERT_TRUE(read) << line;
            EXPECT_EQ(read->handle, window.handle);
            EXPECT_EQ(read->shown, shown);
            EXPECT_EQ(read->className, "Dialog");
            EXPECT_EQ(read->title, c.title);

            std::optional<handheld::gwes::ListedWindow> listed =
                ParseListedWindow(FormatListedWindow(4194304, line));
            ASSERT_TRUE(listed);
            EXPECT_EQ(listed->pid, 4194304);
            EXPECT_EQ(listed->window.title, c.title);
        }
    }
}

TEST(WindowLineTest, AClassStaysOneWordWhateverItHolds) {
    const struct {
        std::string className;
        std::string written;
    } cases[] = {
        {"msctls_trackbar32", "msctls_trackbar32"},
        {"My Class", "My\\x20Class"},
        {"\"quoted\" \\", "\\\"quoted\\\"\\x20\\\\"},
        {"Klasse\nÄ", "Klasse\\nÄ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string line = FormatWindowLine({"0x10", true, c.className, "A \"B\""});
        EXPECT_EQ(line, "0x10 shown " + c.written + " \"A \\\"B\\\"\"");
        std::optional<WindowLine> read = ParseWindowLine(line);
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(read->className, c.className);
        EXPECT_EQ(read->title, "A \"B\"");
    }
}

TEST(WindowLineTest, LinesOfAnotherShapeAreNoWindow) {
    const char* const lines[] = {
        "",
        "0x10 shown Dialog",                 // no title
        "0x10 shown Dialog Panel",           // a title without quotes
        "0x10 shown Dialog \"Panel",         // not closed
        "0x10 shown Dialog \"Say \"hi\"\"",  // a bare quote inside
        "0x10 shown Dialog \"ends in \\\"",  // the last quote escaped
        "0x10 shown Dialog \"\\q\"",         // an escape never written
        "0x10 shown Dialog \"\\x4\"",        // cut short
        "0x10 shown Dialog \"\\xzz\"",       // not hex
        "0x10 shown Dialog \"two\nlines\"",  // a bare control character
        "0x10 shown  \"no class\"",          // an empty class
        "0x10 visible Dialog \"Panel\"",     // neither shown nor hidden
        "16 shown Dialog \"Panel\"",         // a handle not in hex
        "0x shown Dialog \"Panel\"",         // no digits
        "0x10 shown Dialog \"Panel\" extra", // something after the title
    };
    for (const char* line : lines)
        EXPECT_FALSE(ParseWindowLine(line)) << line;
    EXPECT_FALSE(ParseListedWindow("0x10 shown Dialog \"Panel\"")) << "no pid";
    EXPECT_FALSE(ParseListedWindow("pid 0x10 shown Dialog \"Panel\""));
    EXPECT_FALSE(ParseListedWindow("12 0x10 shown Dialog Panel"));
}

TEST(WindowLineTest, AListIsItsLinesThatNameWindows) {
    const std::string reply = FormatWindowLine({"0x10", true, "Dialog", "two\nlines"}) + "\n" +
                              "garbage\n\n" +
                              FormatWindowLine({"0x20", false, "menu_worker", ""}); // no newline
    std::vector<WindowLine> windows = handheld::gwes::ParseWindowList(reply);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, "two\nlines");
    EXPECT_TRUE(windows[0].shown);
    EXPECT_EQ(windows[1].className, "menu_worker");
    EXPECT_FALSE(windows[1].shown);
    EXPECT_TRUE(handheld::gwes::ParseWindowList("").empty());
}

} // namespace
