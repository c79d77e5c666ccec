// The spy's line reads back as it was written, whatever its kind and however
// its texts are quoted, and lines of other shapes are no lines; a message's
// number and parameters come out as the words the reference names them by.
#include "formats/message_text.h"
#include "formats/spy_line.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

using handheld::gwes::DescribeParameters;
using handheld::gwes::FormatSpyLine;
using handheld::gwes::MessageByName;
using handheld::gwes::MessageName;
using handheld::gwes::ParseSpyLine;
using handheld::gwes::SpyLine;
using handheld::gwes::WindowKind;

const char* const kLines[] = {
    "pid=4321 #12 tid=1 S 1005 WM_LBUTTONDOWN x=30 y=9 keys=0x1",
    "pid=4321 #13 tid=1 S window WM_HSCROLL code=TB_THUMBTRACK pos=64 control=1005",
    "pid=4321 #14 tid=1 R #13 window WM_HSCROLL -> 0",
    "pid=4321 #15 tid=2 P -1 WM_TIMER id=1",
    "pid=4321 #16 tid=1 S window WM_INITDIALOG",
    "pid=4322 #1 tid=1 C - FindWindowW class=\"Dialog\" title=\"Zelto Equaliser\"",
    "pid=4322 #2 tid=1 R #1 - FindWindowW -> none",
    "pid=4322 #3 tid=1 C - MessageBoxW text=\"a \\\"quoted\\\" -> text\\\\\" caption=\"\"",
    "pid=4322 #4 tid=1 R #3 - MessageBoxW -> 1",
    "pid=4321 #20 tid=1 R #19 window DM_GETDEFID -> 0x534b0001",
    "pid=4321 lost 3",
};

// The trip goes from text to fields and back to text. It would still succeed if two fields were
// swapped in both directions, which is why some fields are then checked one by one.
TEST(SpyLineTest, EveryKindOfLineReadsBackAsItWasWritten) {
    for (const char* text : kLines) {
        std::optional<SpyLine> line = ParseSpyLine(text);
        ASSERT_TRUE(line) << text;
        EXPECT_EQ(FormatSpyLine(*line), text);
    }
    SpyLine returned = *ParseSpyLine(kLines[2]);
    EXPECT_EQ(returned.kind, SpyLine::Kind::Returned);
    EXPECT_EQ(returned.answers, 13u);
    EXPECT_EQ(returned.window, "window");
    EXPECT_EQ(returned.name, "WM_HSCROLL");
    EXPECT_EQ(returned.result, "0");
    // The "->" inside the quoted text must not be taken for an answer's arrow, and the blanks
    // around it must not split the word. The parameter keeps its quotes and escapes.
    SpyLine call = *ParseSpyLine(kLines[7]);
    ASSERT_EQ(call.parameters.size(), 2u);
    EXPECT_EQ(call.parameters[0], "text=\"a \\\"quoted\\\" -> text\\\\\"");
    // A lost line has no number of its own; its count is read into `number`.
    EXPECT_EQ(ParseSpyLine(kLines[10])->number, 3u);
}

// Each line breaks the shape somewhere: "#01" has a leading zero, which would not be written back
// the same; the R lines lack in turn the #N they answer, the arrow with its result, and the name;
// two spaces together make an empty word; "lost 3 4" has a word too many.
TEST(SpyLineTest, LinesOfOtherShapesAreNoLines) {
    for (const char* text :
         {"", "pid=1", "pid=x #1 tid=1 S window WM_NULL", "pid=1 #1 tid=1 X window WM_NULL",
          "pid=1 #1 tid=1 S window", "pid=1 #01 tid=1 S window WM_NULL",
          "pid=1 #1 tid=1 R window WM_NULL -> 0", "pid=1 #2 tid=1 R #1 window WM_NULL",
          "pid=1 #2 tid=1 R #1 window -> 0", "pid=1 #1 tid=1 S window  WM_NULL",
          "pid=1 #1 tid=1 C - F text=\"unended", "pid=1 lost", "pid=1 lost x", "pid=1 lost 3 4"})
        EXPECT_FALSE(ParseSpyLine(text)) << text;
}

// Names handles as the spy does: the window, a control, none, another.
class Namer : public handheld::gwes::ParameterReader {
  public:
    // The cases below choose their handles by these ranges: 0 gives "none", 1 "window", 2 to 99
    // "other", and from 100 on the number itself. So an lParam of 1005 becomes "control=1005" and
    // 50 becomes "other=other".
    std::string Window(std::uint64_t handle) const override {
        return handle == 0    ? "none"
               : handle == 1  ? "window"
               : handle < 100 ? "other"
                              : std::to_string(handle);
    }
    // The address is ignored, which lets the WM_SETTEXT case pass 0x1234, where no string lies.
    std::string Text(std::uint64_t) const override { return "\"text\""; }
};

// One message as a window of `kind` would get it, and the words expected for its two parameters,
// in order.
struct WordsCase {
    UINT message;
    WindowKind kind;
    std::uint64_t wParam, lParam;
    std::vector<std::string> words;
};

TEST(MessageTextTest, AMessagesParametersAreTheWordsItsReferenceNamesThemBy) {
    // MAKELONG puts its first argument in the low 16 bits: MAKELONG(-3, 9) is 0x0009FFFD, and the
    // x of -3 comes back only if the low word is read as signed. TB_ENDTRACK with a zero high word
    // gives no "pos=". TBM_SETPOS sent to a dialog is not that class's message, so its parameters
    // stay raw.
    const WordsCase cases[] = {
        {WM_HSCROLL,
         WindowKind::Dialog,
         MAKELONG(TB_THUMBTRACK, 64),
         1005,
         {"code=TB_THUMBTRACK", "pos=64", "control=1005"}},
        {WM_HSCROLL, WindowKind::Dialog, TB_ENDTRACK, 1005, {"code=TB_ENDTRACK", "control=1005"}},
        // A position word beside another code is shown: it should be zero.
        {WM_HSCROLL,
         WindowKind::Dialog,
         MAKELONG(TB_PAGEUP, 3),
         1005,
         {"code=TB_PAGEUP", "pos=3", "control=1005"}},
        {WM_COMMAND,
         WindowKind::Dialog,
         MAKELONG(1002, BN_CLICKED),
         1002,
         {"id=1002", "code=0", "control=1002"}},
        {WM_COMMAND, WindowKind::Dialog, IDCANCEL, 0, {"id=2", "code=0", "control=none"}},
        {WM_INITDIALOG, WindowKind::Dialog, 1001, 0, {"focus=1001", "param=0x0"}},
        {WM_ACTIVATE,
         WindowKind::Dialog,
         WA_INACTIVE,
         50,
         {"state=WA_INACTIVE", "minimized=0", "other=other"}},
        {WM_SHOWWINDOW, WindowKind::Dialog, TRUE, 0, {"shown=1", "status=0"}},
        {WM_LBUTTONDOWN,
         WindowKind::Trackbar,
         MK_LBUTTON,
         MAKELONG(-3, 9),
         {"x=-3", "y=9", "keys=0x1"}},
        {WM_KEYDOWN, WindowKind::Trackbar, VK_PRIOR, 1, {"key=VK_PRIOR", "lParam=0x1"}},
        {WM_CAPTURECHANGED, WindowKind::Trackbar, 0, 0, {"new=none"}},
        {WM_SETTEXT, WindowKind::Dialog, 0, 0x1234, {"text=\"text\""}},
        {TBM_SETPOS, WindowKind::Trackbar, FALSE, 75, {"redraw=0", "pos=75"}},
        {TBM_SETRANGE,
         WindowKind::Trackbar,
         TRUE,
         MAKELONG(0, 100),
         {"redraw=1", "min=0", "max=100"}},
        {TBM_GETPOS, WindowKind::Trackbar, 0, 0, {}},
        {DM_GETDEFID, WindowKind::Dialog, 0, 0, {}},
        {TBM_SETPOS, WindowKind::Dialog, 1, 2, {"wParam=0x1", "lParam=0x2"}},
        {0x7777, WindowKind::Other, 3, 4, {"wParam=0x3", "lParam=0x4"}},
    };
    for (const WordsCase& c : cases) {
        // Names the message in any failure, since the cases have no names of their own.
        SCOPED_TRACE(MessageName(c.message, c.kind));
        EXPECT_EQ(DescribeParameters(c.message, c.kind, c.wParam, c.lParam, Namer()), c.words);
    }
}

// Numbers from WM_USER (0x0400) up mean something different to each window class, so the name
// depends on the kind: 0x0400 is TBM_GETPOS to a trackbar and DM_GETDEFID to a dialog. For a kind
// without a name for it, 0x0405 stays a number in four hex digits.
TEST(MessageTextTest, AClasssOwnMessagesAreNamedForThatClass) {
    EXPECT_EQ(MessageName(WM_USER, WindowKind::Trackbar), "TBM_GETPOS");
    EXPECT_EQ(MessageName(WM_USER, WindowKind::Dialog), "DM_GETDEFID");
    EXPECT_EQ(MessageName(WM_USER, WindowKind::Button), "WM_USER");
    EXPECT_EQ(MessageName(WM_USER + 5, WindowKind::Button), "0x0405");
    EXPECT_EQ(MessageName(WM_HSCROLL, WindowKind::Trackbar), "WM_HSCROLL");
    // Looking up by name needs no kind, and the lower case shows that case does not matter.
    EXPECT_EQ(MessageByName("tbm_setpos"), std::optional<std::uint32_t>(WM_USER + 5));
    EXPECT_EQ(MessageByName("WM_CAPTURECHANGED"), std::optional<std::uint32_t>(0x215));
    EXPECT_EQ(MessageByName("WM_NOSUCH"), std::nullopt);
    EXPECT_EQ(handheld::gwes::KindOfClass("#32770"), WindowKind::Dialog);
    EXPECT_EQ(handheld::gwes::DescribeResult(0x534B0001), "0x534b0001");
    EXPECT_EQ(handheld::gwes::DescribeResult(-1), "-1");
}

} // namespace
