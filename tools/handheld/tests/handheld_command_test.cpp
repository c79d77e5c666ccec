// The built handheld command, run on a fresh device per case: what it prints,
// its exit code, and what it did to the chip. A case that exits 2 (bad
// arguments) must leave the chip exactly as it found it.
#include "run_handheld.h"
#include "base/device_directory.h"
#include "hardware/codec_chip.h"
#include "testing/fresh_device_test.h"
#include "testing/programs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

namespace {

using handheld::hardware::ChipFault;
using handheld::hardware::CodecChip;
using handheld::hardware::Direction;

// Runs the command with the test's environment (so on its HANDHELD_DIR).
void Transfer(CodecChip& chip, Direction direction, std::uint8_t reg, std::uint16_t value) {
    // ASSERT_EQ may be used here because the function returns void. On failure it leaves this
    // helper only, so the calling step goes on with the test already marked as failed.
    ASSERT_EQ(chip.Transfer(direction, 0x30, reg, value), handheld::hardware::TransferResult::Done);
}

// The chip as far as a command can change it.
struct ChipState {
    // Holds one value per extended register, in register order, so the vector comparison checks
    // them one by one.
    std::vector<std::uint16_t> ext;
    bool bus;
    // The number of trace entries, not their contents. A refused "trace clear all" that cleared
    // after all would show here as 2 becoming 0.
    std::size_t traced;
    handheld::hardware::ChipFault fault;
    bool operator==(const ChipState& other) const {
        return ext == other.ext && bus == other.bus && traced == other.traced &&
               fault == other.fault;
    }
};

// Reads the state through the chip's own getters, which must leave no trace entries: the "codec
// set" case expects an empty trace after this function has read the registers.
ChipState StateOf(const CodecChip& chip) {
    ChipState state{{}, chip.BusPresent(), chip.Trace().size(), chip.Fault()};
    for (std::uint16_t ext = 0; ext < handheld::hardware::kExtRegisterCount; ++ext)
        state.ext.push_back(chip.GetExt(ext));
    return state;
}

// `text` as a regular expression that matches it alone.
std::string Literal(const std::string& text) {
    // In the replacement, "$&" stands for the matched character, so each special character gets a
    // backslash before it: "+0.00" becomes "\+0\.00". Unescaped, the plus would be a repeat and
    // the point would match any character.
    return std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), "\\$&");
}

// The dump, as a regular expression, of a chip at power-on values with some registers changed, each
// band gain changed with the gain the dump shows for it ("+0.00" for those
// left at 0).
std::string Dump(std::map<int, int> changed, std::map<int, std::string> gains = {}) {
    // The registers that are not zero at power-on. The "codec get" cases expect the same two
    // values, 0x00e0 and 0x2a05.
    std::map<int, int> values = {{0x10, 0x00E0}, {0x12, 0x2A05}};
    // Laid over the defaults, so a case can also replace a power-on value, as {0x10, 0x80FF} does.
    for (auto [ext, value] : changed)
        values[ext] = value;
    std::string dump;
    // A formatted row start such as "10: 00e0" takes 8 characters and the terminating null, so it
    // fits.
    char line[16];
    // The chip's names for the registers it names.
    const std::map<int, std::string> names = {
        {0x01, "band0-gain"}, {0x04, "band1-gain"}, {0x07, "band2-gain"},   {0x0A, "band3-gain"},
        {0x0C, "band4-gain"}, {0x10, "eq-control"}, {0x12, "output-volume"}};
    // The dump has 32 rows, 0x00 to 0x1f, registers that are still zero included.
    for (int ext = 0; ext < 0x20; ++ext) {
        // The lookup goes through count() first, so that operator[] does not add an entry for a
        // register without a value.
        std::snprintf(line, sizeof line, "%02x: %04x", ext, values.count(ext) ? values[ext] : 0);
        dump += line + (names.count(ext) ? "  " + names.at(ext) : "");
        // Only names holding "-gain" get the extra column, which is why register 0x02 set to
        // 0x2000 shows its bare value. The gain text comes from the case instead of being computed
        // here, so the command's arithmetic is checked against numbers written by hand.
        if (names.count(ext) && names.at(ext).find("-gain") != std::string::npos)
            dump += "  " + (gains.count(ext) ? gains[ext] : "+0.00");
        dump += "\n";
    }
    // Escaped once, as a whole, after the rows are joined. The result is already a regular
    // expression and goes into Case::out without another Literal().
    return Literal(dump);
}

// Opens the bus from the test's own process, to see whether a program would find it. Failure is
// INVALID_HANDLE_VALUE, not NULL, and the caller closes a handle that was opened.
HANDLE OpenBus() {
    return CreateFileW(L"I2C0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                       0, NULL);
}

using ChipStep = std::function<void(CodecChip&)>;
// The default step of a case. It has to be a callable that does nothing, since the loop calls both
// steps without a check and calling an empty std::function throws.
const ChipStep kNothing = [](CodecChip&) {};

// One run of the command. The fields are given by position, so a case that only checks the chip
// afterwards must still write kNothing for `before`, while a case with neither step can stop after
// `err`.
struct Case {
    std::vector<std::string> arguments;
    int exit;
    // As the match covers the whole text, an empty string here demands that nothing was printed.
    std::string out; // a regular expression the whole of stdout matches
    std::string err; // one that stderr matches
    ChipStep before = kNothing;
    ChipStep after = kNothing; // checks of the chip
};

// The class [\s\S] matches newlines too, which a plain "." does not in this regular expression
// grammar, so the output may run over many lines.
const std::string kAny = "[\\s\\S]*";
const std::string kUsage = "[\\s\\S]*usage: handheld[\\s\\S]*";

// A mistake on the command line is one line that names the --help to read:
// "handheld codec: WHY; see 'handheld codec --help'" (no command: "handheld:
// WHY; see 'handheld --help'"). `why` is a regular expression.
std::string Mistake(const std::string& command, const std::string& why = "[^\\n]+") {
    // `why` goes in unescaped, so callers escape its parentheses, question marks and points
    // themselves. Its default excludes newlines: it accepts whatever reason is given, but still
    // fails if the message takes more than one line.
    std::string name = command.empty() ? "handheld" : "handheld " + command;
    return name + ": " + why + "; see '" + name + " --help'\n";
}

// The fixture for the tests that need one device throughout. The table test has another suite name
// because GoogleTest does not let TEST and TEST_F share a suite.
class HandheldCommandTest : public handheld::testing::FreshDeviceTest {};

// Each case gets a device of its own.
TEST(HandheldCommandTableTest, EveryCommand) {
    const ChipStep busOff = [](CodecChip& chip) { chip.SetBusPresent(false); };
    // Leaves two trace entries, numbered 0 and 1. The read is expected to be traced with 00e0, the
    // power-on value of extended register 0x10, the number written to 0x6A just before.
    const ChipStep twoTransfers = [](CodecChip& chip) {
        Transfer(chip, Direction::Write, 0x6A, 0x0010);
        Transfer(chip, Direction::Read, 0x6C, 0);
    };
    // The order of the cases does not matter, as no chip state passes from one to the next. The
    // steps are stored here and run later, when the loop has a chip to hand them.
    const std::vector<Case> cases = {
        // Help and bad commands.
        {{"--help"},
         0,
         kUsage + "--version" + kAny + "codec" + kAny + "trace" + kAny + "bus" + kAny,
         ""},
        {{"help"},
         0,
         kUsage + "--version" + kAny + "codec" + kAny + "trace" + kAny + "bus" + kAny,
         ""},
        {{"help", "bus"}, 0, "usage: handheld bus" + kAny, ""},
        {{"help", "bsu"}, 2, "", Mistake("", "unknown command 'bsu' \\(did you mean 'bus'\\?\\)")},
        {{"help", "bus", "codec"}, 2, "", Mistake("", "help takes one command at most")},
        {{"--version"}, 0, Literal("handheld (Zelto Equaliser) " HANDHELD_VERSION "\n"), ""},
        {{"-V"}, 0, Literal("handheld (Zelto Equaliser) " HANDHELD_VERSION "\n"), ""},
        {{"version"}, 0, Literal("handheld (Zelto Equaliser) " HANDHELD_VERSION "\n"), ""},
        {{"version", "--short"}, 2, "", Mistake("", "version takes no arguments")},
        {{}, 2, "", Mistake("", "say which command")},
        {{"frobnicate"}, 2, "", Mistake("", "unknown command 'frobnicate'")},
        {{"--verbose"}, 2, "", Mistake("", "unknown command '--verbose'")},
        // A slip of the fingers is named with what it most likely meant: a
        // swap, a letter too many or too few, a wrong one, in any case; a
        // name nearer nothing, or as near two, gets no guess.
        {{"widnows"},
         2,
         "",
         Mistake("", "unknown command 'widnows' \\(did you mean 'windows'\\?\\)")},
        {{"clik"}, 2, "", Mistake("", "unknown command 'clik' \\(did you mean 'click'\\?\\)")},
        {{"Screenshots"},
         2,
         "",
         Mistake("", "unknown command 'Screenshots' \\(did you mean 'screenshot'\\?\\)")},
        {{"sofkty"},
         2,
         "",
         Mistake("", "unknown command 'sofkty' \\(did you mean 'softkey'\\?\\)")},
        {{"halp"}, 2, "", Mistake("", "unknown command 'halp' \\(did you mean 'help'\\?\\)")},
        {{"ky"}, 2, "", Mistake("", "unknown command 'ky' \\(did you mean 'key'\\?\\)")},
        {{"k"}, 2, "", Mistake("", "unknown command 'k'")},
        {{"sey"}, 2, "", Mistake("", "unknown command 'sey'")}, // key or spy
        {{"screenshit"},
         2,
         "",
         Mistake("", "unknown command 'screenshit' \\(did you mean 'screenshot'\\?\\)")},
        {{"codec", "--help"}, 0, "usage: handheld codec get EXT" + kAny, ""},
        {{"trace", "--help"}, 0, "usage: handheld trace" + kAny, ""},
        {{"bus", "--help"}, 0, "usage: handheld bus" + kAny, ""},

        // codec
        {{"codec", "get", "0x10"}, 0, "0x00e0\n", ""},
        {{"codec", "get", "18"}, 0, "0x2a05\n", ""},
        {{"codec", "get", "0X1F"}, 0, "0x0000\n", ""},
        {{"codec", "set", "0x07", "0xC148"},
         0,
         "",
         "",
         kNothing,
         [](CodecChip& chip) {
             EXPECT_EQ(chip.GetExt(0x07), 0xC148);
             // Setting a register by command is not a bus transfer, so it must not appear in the
             // trace.
             EXPECT_TRUE(chip.Trace().empty());
         }},
        {{"codec", "set", "16", "33023"},
         0,
         "",
         "",
         kNothing,
         [](CodecChip& chip) { EXPECT_EQ(chip.GetExt(0x10), 0x80FF); }},
        {{"codec", "dump"}, 0, Dump({}), ""},
        {{"codec", "dump"},
         0,
         Dump({{0x10, 0x80FF}, {0x01, 0xC000}}, {{0x01, "-2.00"}}),
         "",
         [](CodecChip& chip) {
             // Register 0x10 has a name but is no gain, so only its value changes in the dump.
             // 0xC000 in 0x01 is -16384 as a signed 16-bit number, and -16384 / 8192 gives the
             // "-2.00" expected.
             chip.SetExt(0x10, 0x80FF);
             chip.SetExt(0x01, 0xC000);
         }},
        {{"codec", "dump"},
         0,
         Dump(
             {{0x01, 0x2000},
              {0x04, 0x4000},
              {0x07, 0x0147},
              {0x0A, 0xFEB9},
              {0x0C, 0x8000},
              {0x02, 0x2000}},
             {{0x01, "+1.00"}, {0x04, "+2.00"}, {0x07, "+0.04"}, {0x0A, "-0.04"}, {0x0C, "-4.00"}}),
         "",
         [](CodecChip& chip) {
             // The same values as in the expected dump above. As signed 16-bit numbers over 8192,
             // 0x2000 is +1.00, 0x4000 is +2.00 and 0x8000, the lowest, is -4.00. 0x0147 and
             // 0xFEB9 are 327 and -327, about 0.0399 either way, so they test rounding to two
             // places on both sides of zero.
             for (auto [ext, value] : std::map<std::uint16_t, std::uint16_t>{{0x01, 0x2000},
                                                                             {0x04, 0x4000},
                                                                             {0x07, 0x0147},
                                                                             {0x0A, 0xFEB9},
                                                                             {0x0C, 0x8000},
                                                                             {0x02, 0x2000}})
                 chip.SetExt(ext, value);
         }},
        {{"codec", "reset"},
         0,
         "",
         "",
         [](CodecChip& chip) {
             // Each thing a reset should undo is first moved off its power-on value, or the checks
             // afterwards would pass even if the reset did nothing.
             chip.SetExt(0x04, 0x4000);
             chip.SetExt(0x10, 0x80FF);
             // Made while the chip still has no fault, because the helper asserts that the
             // transfer ends as Done. It is the one trace entry that must outlive the reset.
             Transfer(chip, Direction::Write, 0x6A, 0x0012);
             chip.SetFault(ChipFault::All);
         },
         [](CodecChip& chip) {
             EXPECT_EQ(chip.GetExt(0x04), 0x0000);
             EXPECT_EQ(chip.GetExt(0x10), 0x00E0);
             EXPECT_EQ(chip.Fault(), ChipFault::None);
             EXPECT_EQ(chip.Trace().size(), 1u) << "reset leaves the trace alone";
         }},
        {{"codec", "fail"}, 0, "off\n", ""},
        {{"codec", "fail"},
         0,
         "reads\n",
         "",
         [](CodecChip& chip) { chip.SetFault(ChipFault::Reads); }},
        {{"codec", "fail", "all"},
         0,
         "",
         "",
         kNothing,
         [](CodecChip& chip) { EXPECT_EQ(chip.Fault(), ChipFault::All); }},
        {{"codec", "fail", "READS"},
         0,
         "",
         "",
         kNothing,
         [](CodecChip& chip) { EXPECT_EQ(chip.Fault(), ChipFault::Reads); }},
        {{"codec", "fail", "off"},
         0,
         "",
         "",
         [](CodecChip& chip) { chip.SetFault(ChipFault::All); },
         [](CodecChip& chip) { EXPECT_EQ(chip.Fault(), ChipFault::None); }},
        {{"codec"}, 2, "", Mistake("codec", "say what to do")},
        {{"codec", "peek"}, 2, "", Mistake("codec", "unknown action 'peek'")},
        {{"codec", "get"}, 2, "", Mistake("codec", "wrong number of arguments")},
        // A limit is said in the base the number was written in.
        {{"codec", "get", "0x20"}, 2, "", Mistake("codec", "EXT 0x20 is above the largest, 0x1f")},
        {{"codec", "get", "32"}, 2, "", Mistake("codec", "EXT 32 is above the largest, 31")},
        {{"codec", "get", "0x1g"}, 2, "", Mistake("codec")},
        {{"codec", "get", "0x"}, 2, "", Mistake("codec")},
        {{"codec", "get", "0x10", "0x11"}, 2, "", Mistake("codec")},
        {{"codec", "set", "0x10"}, 2, "", Mistake("codec")},
        {{"codec", "set", "0x10", "0x10000"}, 2, "", Mistake("codec")},
        {{"codec", "set", "0x10", "65536"},
         2,
         "",
         Mistake("codec", "VALUE 65536 is above the largest, 65535")},
        {{"codec", "set", "0x10", "-1"}, 2, "", Mistake("codec")},
        {{"codec", "set", "0x40", "1"}, 2, "", Mistake("codec")},
        {{"codec", "dump", "0x10"}, 2, "", Mistake("codec")},
        {{"codec", "reset", "now"}, 2, "", Mistake("codec")},
        {{"codec", "fail", "writes"}, 2, "", Mistake("codec", "unknown fault mode 'writes'")},
        {{"codec", "fail", "all", "now"}, 2, "", Mistake("codec")},

        // screenshot: a PNG under a name that says so, or nothing
        {{"screenshot", "panel.jpg"},
         2,
         "",
         Mistake("screenshot",
                 "a screenshot is written as a PNG, so its FILE ends in \\.png: 'panel\\.jpg'")},
        {{"screenshot", "panel.png.bmp"}, 2, "", Mistake("screenshot")},
        {{"screenshot", "png"}, 2, "", Mistake("screenshot")},

        // trace
        {{"trace"}, 0, "", ""},
        {{"trace"},
         0,
         "W 6a 0010 pid=[0-9]+ tid=[0-9]+ seq=0\nR 6c 00e0 pid=[0-9]+ tid=[0-9]+ seq=1\n",
         "",
         twoTransfers},
        {{"trace", "clear"},
         0,
         "",
         "",
         twoTransfers,
         [](CodecChip& chip) {
             EXPECT_TRUE(chip.Trace().empty());
             Transfer(chip, Direction::Write, 0x6A, 0x0001);
             // Stops this step if the trace is not one entry long, so that the index below is
             // valid.
             ASSERT_EQ(chip.Trace().size(), 1u);
             // Clearing empties the trace but does not restart the numbering: the two earlier
             // transfers had 0 and 1, so the next one has 2.
             EXPECT_EQ(chip.Trace()[0].sequence, 2u);
         }},
        {{"trace", "clear", "all"}, 2, "", Mistake("trace"), twoTransfers},
        {{"trace", "show"}, 2, "", Mistake("trace"), twoTransfers},

        // bus
        {{"bus"}, 0, "on\n", ""},
        {{"bus"}, 0, "off\n", "", busOff},
        {{"bus", "off"},
         0,
         "",
         "",
         kNothing,
         [](CodecChip& chip) {
             EXPECT_FALSE(chip.BusPresent());
             // The bus must be gone for programs too, not just in the flag that the chip reports.
             EXPECT_EQ(OpenBus(), INVALID_HANDLE_VALUE);
         }},
        {{"bus", "on"},
         0,
         "",
         "",
         busOff,
         [](CodecChip& chip) {
             EXPECT_TRUE(chip.BusPresent());
             HANDLE bus = OpenBus();
             EXPECT_NE(bus, INVALID_HANDLE_VALUE);
             CloseHandle(bus);
         }},
        {{"bus", "maybe"}, 2, "", Mistake("bus")},
        {{"bus", "off", "now"}, 2, "", Mistake("bus")},
    };
    for (const Case& c : cases) {
        // Made before the chip is opened and the command is run, and gone at the end of the round,
        // so both work on this case's device.
        handheld::testing::FreshDevice device;
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", c.arguments));
        // Stays open while the command runs in its own process. The later checks read this same
        // object, so they rely on it showing what the other process changed.
        CodecChip chip = CodecChip::Open(device.Directory());
        c.before(chip);
        // Taken after the preparing step, so that its changes are not blamed on the command.
        ChipState before = StateOf(chip);
        RunResult result = RunHandheld(c.arguments);
        EXPECT_EQ(result.exitCode, c.exit);
        EXPECT_TRUE(std::regex_match(result.out, std::regex(c.out))) << "stdout:\n" << result.out;
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << "stderr:\n" << result.err;
        // Only refused commands are held to this. What the others did to the chip is checked by
        // their own `after` step, if they have one.
        if (c.exit == 2) {
            EXPECT_TRUE(StateOf(chip) == before) << "a refused command changed the chip";
        }
        // Comes after the comparison because a step may itself change the chip, as the one for
        // "trace clear" does with a further transfer.
        c.after(chip);
    }
}

TEST_F(HandheldCommandTest, TraceSaysWhenTransfersFellOffTheRing) {
    CodecChip chip = CodecChip::Open(handheld::DeviceDirectory());
    // One transfer before the clear, so that the count of lost ones must start at the clear: the
    // message has to say 3, not 4.
    Transfer(chip, Direction::Write, 0x6A, 0x0001);
    chip.ClearTrace();
    // Three more transfers than the ring holds, each writing its own index, so the entries for 0,
    // 1 and 2 are pushed out and the oldest one left carries 3.
    for (std::uint32_t i = 0; i < handheld::hardware::kTraceCapacity + 3; ++i)
        Transfer(chip, Direction::Write, 0x02, static_cast<std::uint16_t>(i));
    RunResult result = RunHandheld({"trace"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("the first 3 transfers since the last clear are lost"),
              std::string::npos)
        << result.err;
    // One line for each entry still held. The notice about lost transfers goes to stderr, so it
    // does not upset this count.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'),
              handheld::hardware::kTraceCapacity);
    // The first ten characters end before the process and thread numbers, which differ from run to
    // run.
    EXPECT_EQ(result.out.substr(0, 10), "W 02 0003 ");
}

} // namespace

TEST_F(HandheldCommandTest, ADamagedChipFileIsReportedAndResetMakesItAnew) {
    std::filesystem::path file = CodecChip::FileIn(handheld::DeviceDirectory());
    // Creates the chip file and gives register 0x10 a value other than its power-on one, so that
    // the last check can tell a chip made anew from one merely repaired.
    CodecChip::Open(handheld::DeviceDirectory()).SetExt(0x10, 0x80FF);
    {
        // Opened for reading and writing, which keeps the existing contents; output mode alone
        // would empty the file. The inner block closes the stream, so the bytes are written out
        // before the command runs.
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(64); // the chip's lock
        // Overwrites 40 bytes, offsets 64 to 103, and leaves the file's length alone if it reaches
        // that far.
        bytes << std::string(40, '\xA5');
    }
    RunResult get = RunHandheld({"codec", "get", "0x10"});
    // Exit code 1, not 2: the arguments were right and the device was at fault.
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_NE(get.err.find("is damaged (its lock is not a robust process-shared lock); "
                           "'handheld codec reset' makes it anew"),
              std::string::npos)
        << get.err;
    RunResult reset = RunHandheld({"codec", "reset"});
    // Reset succeeds on the damaged file, yet still says on stderr that it had to replace it.
    EXPECT_EQ(reset.exitCode, 0);
    EXPECT_NE(reset.err.find("made it anew"), std::string::npos) << reset.err;
    // The power-on value, not the 0x80ff set at the start, shows that the old contents are gone
    // and that the new file can be read.
    EXPECT_EQ(RunHandheld({"codec", "get", "0x10"}).out, "0x00e0\n");
}
