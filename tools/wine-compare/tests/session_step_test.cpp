// The step line: every kind of step is written as its command and reads
// back as it was, the registry's values keep their bytes whatever their
// type, lines of other shapes are no steps, and every step of the table and
// of a random session crosses to the driver intact.
#include "tools/wine-compare/sessions.h"
#include "tools/wine-driver/session_step.h"

#include <gtest/gtest.h>

namespace {

using namespace handheld::comparison;

// Each line is in the one spelling FormatStep writes, because the test below compares text with
// text. "registry -" and "registry" stand side by side because a parsed step must keep the two
// apart, and 4294967296 is 2 to the 32nd, so a step's wParam has to hold more than 32 bits.
const char* const kLines[] = {
    "start",
    "second-start",
    "click 1002",
    "click -1",
    "click 1005 thumb",
    "click 1005 left-of-thumb",
    "click 1005 right-of-thumb",
    "slide 1005 75 --hold",
    "slide 1001 past-max --hold",
    "release",
    "send window DM_GETDEFID 0 0",
    "send 1001 TBM_SETPOS 0 3",
    "send -1 WM_NULL 4294967296 0",
    "decoy",
    "focus 1002",
    "slide 1005 75",
    "slide 1001 -3",
    "slide 1003 past-min",
    "slide 1007 past-max",
    "key shift+tab",
    "key pagedown",
    "softkey left",
    "softkey right",
    "close",
    "power suspend",
    "power resume",
    "power notify 0x5 0x30000",
    "bus off",
    "bus on",
    "codec fail reads",
    "codec fail off",
    "codec reset",
    "codec set 0x12 0x0007",
    "registry -",
    "registry",
    "registry \"Enabled\"=dword:00000005 \"Freq2\"=hex(1):74,00,00,00",
    "registry \"VolOut\"=hex(4):05,00 \"Freq3\"=hex(4): \"Freq4\"=hex(b):4b,00,00,00,00,00,00,00",
    "registry \"a name with spaces\"=dword:ffffffff",
};

TEST(SessionStepTest, EveryStepReadsBackAsItWasWritten) {
    for (const char* line : kLines) {
        std::optional<Step> step = ParseStep(line);
        ASSERT_TRUE(step) << line;
        EXPECT_EQ(FormatStep(*step), line);
    }
}

TEST(SessionStepTest, ARegistryValueKeepsItsTypeAndBytes) {
    // The two spellings order their bytes differently: hex(4):05,00 lists them as stored, while
    // dword:0000004b is a number whose lowest byte is stored first, giving 4b 00 00 00.
    std::optional<Step> step =
        ParseStep("registry \"Freq2\"=hex(4):05,00 \"Enabled\"=dword:0000004b");
    ASSERT_TRUE(step);
    ASSERT_EQ(step->registry.values.size(), 2u);
    EXPECT_EQ(step->registry.values[0], (RegistryValue{"Freq2", 4, {0x05, 0x00}}));
    EXPECT_EQ(step->registry.values[1], (RegistryValue{"Enabled", 4, {0x4b, 0, 0, 0}}));
    // A four-byte REG_DWORD is written one way only.
    EXPECT_EQ(FormatRegistryValue(RegistryValue{"x", 4, {1, 2, 3, 4}}), "\"x\"=dword:04030201");
    // The hex form of a four-byte value of type 4 is refused, so that each value has a single text
    // and comparing texts is enough to compare values.
    EXPECT_FALSE(ParseRegistryValue("\"x\"=hex(4):01,02,03,04"));
}

TEST(SessionStepTest, LinesOfOtherShapesAreNoSteps) {
    // Many of these are one slip away from a line that kLines accepts. 0x100 and 0x10000 are the
    // first numbers too big for 8 and 16 bits, and -1 is refused as a message's wParam though it
    // is taken as a control's id.
    const char* const kNotSteps[] = {
        "",
        "begin",
        "start now",
        "click",
        "click 1002 1003",
        "click 1005 middle",
        "slide 1005 75 --keep",
        "send window WM_NOSUCH 0 0",
        "send x WM_NULL 0 0",
        "send window WM_NULL -1 0",
        "send window WM_NULL 0",
        "release now",
        "focus",
        "decoy 1",
        "click 40000",
        "slide 1002 5", // no slider
        "slide 1005 far",
        "slide 1005 99999999999",
        "key f1",
        "softkey middle",
        "power notify 1 0x10000", // numbers in hex
        "power sleep",
        "bus half",
        "codec fail some",
        "codec set 0x100 0x1",
        "codec set 0x12 0x10000",
        "registry Enabled=dword:00000001",
        "registry \"Enabled\"=dword:1",
        "registry \"Enabled\"=hex(4):1,2",
        "registry \"Enabled\"=hex(04):01",
        "registry \"Enabled\"=hex(4):01,",
        "registry \"Enabled\"=text",
    };
    for (const char* line : kNotSteps)
        EXPECT_FALSE(ParseStep(line)) << line;
}

TEST(SessionStepTest, EveryStepOfTheTableAndOfARandomSessionCrossesIntact) {
    std::vector<handheld::wine_compare::Session> sessions = handheld::wine_compare::TableSessions();
    sessions.push_back(handheld::wine_compare::RandomSession(7, 3000));
    for (const handheld::wine_compare::Session& session : sessions)
        for (const Step& step : session.steps) {
            // These steps begin as structures, not as text, so the loop shows that whatever the
            // sessions put into a step, FormatStep writes a line that ParseStep takes.
            std::string line = FormatStep(step);
            std::optional<Step> read = ParseStep(line);
            ASSERT_TRUE(read) << session.name << ": " << line;
            EXPECT_EQ(FormatStep(*read), line);
        }
}

} // namespace
