// The record block: a record with every part reads back as it was, a block
// cut short or with a line of another shape is refused with the reason, and
// the parts made from the handheld's output (a unit's thread, a message
// box) are made as the driver makes them.
#include "tools/wine-driver/session_record.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace handheld::comparison;

Record Full() {
    Record record;
    record.refused = true;
    record.units = {"ext 0x10 eq-control 00e0 -> 80e0 (main thread)",
                    "ext 0x07 band2-gain -> 2000 gain=+1.00 (another thread)"};
    record.registers = {0x0001, 0x0400, 0x0700, 0x0a00, 0x0c00, 0x80ff, 0xfff8};
    record.panel = Panel::Hidden;
    record.messages = {"WM_INITDIALOG focus=1001 param=0x0",
                       "WM_HSCROLL code=TB_THUMBTRACK pos=64 control=1005"};
    record.calls = {"FindWindowW class=\"Dialog\" title=\"Zelto Equaliser\" -> none"};
    record.sent = "0x534b0001";
    record.controls = {"1001 msctls_trackbar32 enabled shown pos=1 range=0..7 \"\"",
                       "1002 button enabled shown checked focused \"Enable equaliser\""};
    record.layout = {"1001 style=0x50010009 x=7 y=23 cx=142 cy=19"};
    record.softKeys = {"left 40003 \"Hide\"", "right 40004 \"Exit\""};
    record.box = "\"Error\" \"Can't init EQ system\" icon 1:\"OK\"";
    record.ended = 0;
    record.secondStart = -1;
    record.registry = RegistryKey{true, {RegistryValue{"Freq2", 1, {0x74, 0, 0, 0}}}};
    record.notes = {"the panel did not open within 20 s"};
    return record;
}

// Compares through the written text, so it sees only what FormatRecord writes. That is why the
// round-trip test also compares the registers and the registry directly.
bool Same(const Record& a, const Record& b) {
    return FormatRecord(a) == FormatRecord(b);
}

TEST(SessionRecordTest, EveryPartReadsBackAsItWas) {
    for (Record record : {Full(), Record()}) {
        // Two blocks stand in one stream. The reader has to stop right after the first block's
        // "end" line, or the second read would start in the wrong place.
        std::istringstream in(FormatRecord(record) + FormatRecord(Record()));
        std::string why;
        std::optional<Record> first = ReadRecord(in, why);
        ASSERT_TRUE(first) << why;
        EXPECT_TRUE(Same(*first, record)) << FormatRecord(*first);
        EXPECT_EQ(first->registers, record.registers);
        EXPECT_EQ(first->registry, record.registry);
        // The next block is read as the next record.
        std::optional<Record> second = ReadRecord(in, why);
        ASSERT_TRUE(second) << why;
        EXPECT_TRUE(Same(*second, Record()));
    }
    // A registry part that says the key is absent differs from a record without a registry part:
    // the outer optional must be filled while `present` is false.
    Record noKey;
    noKey.registry = RegistryKey();
    std::istringstream in(FormatRecord(noKey));
    std::string why;
    std::optional<Record> read = ReadRecord(in, why);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->registry);
    EXPECT_FALSE(read->registry->present);
}

TEST(SessionRecordTest, ABrokenBlockIsRefusedWithTheReason) {
    // Taking the last four characters off this text removes exactly "end\n", which leaves every
    // part whole and only the closing line missing.
    const std::string whole = FormatRecord(Full());
    struct Case {
        std::string block;
        std::string reason;
    } const cases[] = {
        {"", "ended before it began"},
        {"maybe\nend\n", "begins with refused or done"},
        {whole.substr(0, whole.size() - 4), "cut short"},
        {"done\nregisters 01=0000\npanel none\nend\n", "no known shape"},
        {"done\npanel none\nend\n", "no registers or panel"},
        {"done\nregisters 01=0000 04=0000 07=0000 0a=0000 0c=0000 10=00e0 12=2a05\n"
         "panel none\nended soon\nend\n",
         "no known shape"},
        {"done\nregisters 01=0000 04=0000 07=0000 0a=0000 0c=0000 10=00e0 12=2a05\n"
         "panel ajar\nend\n",
         "no known shape"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.block);
        std::string why;
        EXPECT_FALSE(ReadRecord(in, why)) << c.block;
        // Each reason is a fragment looked for within the message, so the wording around it may
        // change without breaking the case.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// The flag says whether the main thread made the transfer. The pid, tid and seq fields are dropped
// wherever they stand, a field after them such as gain= is kept, and the thread goes last.
TEST(SessionRecordTest, AUnitLosesItsCallerAndSaysItsThread) {
    EXPECT_EQ(UnitOfThread("ext 0x10 eq-control 00e0 -> 80e0 pid=12 tid=12 seq=0", true),
              "ext 0x10 eq-control 00e0 -> 80e0 (main thread)");
    EXPECT_EQ(UnitOfThread("ext 0x07 band2-gain -> 2000 pid=12 tid=14 seq=38 gain=+1.00", false),
              "ext 0x07 band2-gain -> 2000 gain=+1.00 (another thread)");
    EXPECT_EQ(UnitOfThread("ext 0x10 eq-control cut short after the index pid=1 tid=1 seq=9", true),
              "ext 0x10 eq-control cut short after the index (main thread)");
}

// The description runs in a fixed order, title, text, icon, then buttons with their ids, whatever
// order the controls are listed in. Focus is left out.
TEST(SessionRecordTest, AMessageBoxIsToldByItsShownTextIconAndButtons) {
    // As the handheld lists its box: the icon and the text both statics of
    // id -1; as Wine does: other ids, and buttons it keeps hidden.
    EXPECT_EQ(DescribeBox("Error", {"-1 static enabled shown \"\"",
                                    "-1 static enabled shown \"Can't init EQ system\"",
                                    "1 button enabled shown focused \"OK\""}),
              "\"Error\" \"Can't init EQ system\" icon 1:\"OK\"");
    // The hidden Cancel button does not appear in the result, and the empty static counts as the
    // icon though its id is 20 and not -1.
    EXPECT_EQ(
        DescribeBox("Error", {"1 button enabled shown focused \"OK\"",
                              "2 button enabled hidden \"Cancel\"", "20 static enabled shown \"\"",
                              "-1 static enabled shown \"Can't init EQ system\""}),
        "\"Error\" \"Can't init EQ system\" icon 1:\"OK\"");
    // With two texts the first is taken, and without an empty static no icon is named.
    EXPECT_EQ(
        DescribeBox("Note", {"-1 static enabled shown \"Saved\"",
                             "-1 static enabled shown \"more\"", "1 button enabled shown \"OK\""}),
        "\"Note\" \"Saved\" 1:\"OK\"");
}

// The spy's lines of a step, as the handheld's side and the Wine driver both
// take them: the spied window's own messages that are compared, in order,
// sent or posted, without the process, number and thread; each call with its
// answer; a message box's messages left out; lost lines a note.
TEST(SessionRecordTest, TheSpysLinesBecomeTheDialogsMessagesAndItsCalls) {
    const std::vector<std::string> lines = {
        "pid=7 #1 tid=1 C - FindWindowW class=\"Dialog\" title=\"Zelto Equaliser\"",
        "pid=8 #4 tid=1 S window WM_ACTIVATE state=WA_ACTIVE minimized=0 other=none",
        "pid=7 #2 tid=1 R #1 - FindWindowW -> window",
        "pid=8 #5 tid=1 S 1005 WM_LBUTTONDOWN x=3 y=4 keys=0x1",
        "pid=8 #6 tid=1 S window WM_SETFOCUS other=none",
        "pid=8 #7 tid=1 R #4 window WM_ACTIVATE -> 0",
        "pid=8 #8 tid=1 P window WM_COMMAND id=2 code=0 control=none",
        "pid=8 lost 2",
    };
    Record record;
    AddSpiedLines(lines, Spied::Dialog, record);
    EXPECT_EQ(record.messages,
              (std::vector<std::string>{"WM_ACTIVATE state=WA_ACTIVE minimized=0 other=none",
                                        "WM_COMMAND id=2 code=0 control=none"}));
    EXPECT_EQ(record.calls,
              std::vector<std::string>{
                  "FindWindowW class=\"Dialog\" title=\"Zelto Equaliser\" -> window"});
    EXPECT_EQ(record.notes, std::vector<std::string>{"the spy lost 2 lines"});

    Record box;
    AddSpiedLines(lines, Spied::MessageBox, box);
    EXPECT_EQ(box.messages, std::vector<std::string>{});
    EXPECT_EQ(box.calls.size(), 1u);
}

} // namespace
