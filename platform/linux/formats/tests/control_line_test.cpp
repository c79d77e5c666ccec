// The control line: each shape of control `handheld controls` lists is
// written as the line users know and reads back as it was, and lines of
// other shapes are not taken for controls.
#include "formats/control_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using handheld::gwes::ControlLine;
using handheld::gwes::FormatControlLine;
using handheld::gwes::ParseControlLine;

// A control and the exact line it must give; the same pair is checked in both directions.
struct LineCase {
    ControlLine control;
    std::string line;
};

// A disabled trackbar without text, so its expected lines end in an empty pair of quotes. `shown`
// keeps its default, which those lines write as "shown".
ControlLine Trackbar(long long position, long long minimum, long long maximum, bool focused) {
    ControlLine control;
    control.id = 1001;
    control.className = "msctls_trackbar32";
    control.enabled = false;
    control.trackbar = ControlLine::Trackbar{position, minimum, maximum};
    control.focused = focused;
    return control;
}

// `enabled` and `shown` are left at their defaults. The two states differ in one word, "checked"
// or "unchecked"; a control whose `checked` is never set has neither word in its line.
ControlLine CheckBox(bool checked) {
    ControlLine control;
    control.id = 1002;
    control.className = "button";
    control.checked = checked;
    control.focused = true;
    control.text = "Enable equaliser";
    return control;
}

// A control with neither a position nor a check mark, so its line goes straight from "shown" or
// "hidden" to the text.
ControlLine Other(int id, std::string className, std::string text, bool shown) {
    ControlLine control;
    control.id = id;
    control.className = std::move(className);
    control.shown = shown;
    control.text = std::move(text);
    return control;
}

// The trackbar rows reach both ends of the signed 32-bit range. The last two rows pin how a class
// stays one word: a space becomes \x20 and a quote mark \x22, whereas a quote mark in the text is
// written as \".
const LineCase kLines[] = {
    {Trackbar(1, 0, 7, false), "1001 msctls_trackbar32 disabled shown pos=1 range=0..7 \"\""},
    {Trackbar(-5, -2147483648LL, 2147483647LL, true),
     "1001 msctls_trackbar32 disabled shown pos=-5 range=-2147483648..2147483647 focused \"\""},
    {CheckBox(true), "1002 button enabled shown checked focused \"Enable equaliser\""},
    {CheckBox(false), "1002 button enabled shown unchecked focused \"Enable equaliser\""},
    {Other(-1, "static", "Volume:", true), "-1 static enabled shown \"Volume:\""},
    {Other(1008, "button", "Re\"set\"\n", false),
     "1008 button enabled hidden \"Re\\\"set\\\"\\n\""},
    {Other(7, "my class", "x", true), "7 my\\x20class enabled shown \"x\""},
    {Other(7, "a\"b", "", true), "7 a\\x22b enabled shown \"\""},
};

TEST(ControlLineTest, EveryShapeIsWrittenAsListedAndReadsBackAsItWas) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatControlLine(c.control), c.line);
        // The assertion must come before the dereference, as an empty optional has no value to
        // compare; it also ends the test at the first line that does not parse.
        std::optional<ControlLine> read = ParseControlLine(c.line);
        ASSERT_TRUE(read);
        EXPECT_TRUE(*read == c.control);
    }
}

// An id of 40000 would fit 16 unsigned bits but not 16 signed ones, whose top is 32767; ids are
// signed, as the -1 above shows. The words have a fixed order too: "focused checked" is refused
// though both words are known.
TEST(ControlLineTest, LinesOfOtherShapesAreNoControls) {
    const char* const kNotControls[] = {
        "",
        "1001 msctls_trackbar32 enabled shown",            // no text
        "1001 msctls_trackbar32 on shown \"\"",            // not enabled|disabled
        "1001 msctls_trackbar32 enabled visible \"\"",     // not shown|hidden
        "x1001 button enabled shown \"\"",                 // not a number
        "40000 button enabled shown \"\"",                 // beyond 16 bits
        "1001 msctls_trackbar32 enabled shown pos=1 \"\"", // a position without range
        "1001 msctls_trackbar32 enabled shown pos=a range=0..7 \"\"",
        "1001 msctls_trackbar32 enabled shown pos=1 range=0-7 \"\"",
        "1002 button enabled shown focused checked \"\"", // out of order
        "1002 button enabled shown \"unterminated",
        "1002 button  enabled shown \"\"", // an empty word
    };
    for (const char* line : kNotControls)
        EXPECT_FALSE(ParseControlLine(line)) << line;
}

} // namespace
