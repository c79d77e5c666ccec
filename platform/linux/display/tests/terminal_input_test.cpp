// The terminal's bytes as the user's keys and clicks: batched as a terminal
// sends them when busy, split as a slow one sends them, and Escape told
// apart from the sequences and Alt chords it begins.
#include "display/terminal_input.h"

#include <gtest/gtest.h>

namespace handheld::display {

// Found by gtest through the event's namespace; this file's alone.
static void PrintTo(const TerminalEvent& event, std::ostream* out) {
    if (event.key != TerminalKey::None)
        *out << "key " << static_cast<int>(event.key);
    else
        *out << "mouse " << static_cast<int>(event.mouse) << " at " << event.column << ","
             << event.row;
}

} // namespace handheld::display

namespace {

using handheld::display::MouseAction;
using handheld::display::TerminalEvent;
using handheld::display::TerminalInput;
using handheld::display::TerminalKey;
using K = TerminalKey;

// Leaves the mouse fields at their defaults, as Mouse leaves the key at its own.
TerminalEvent Key(TerminalKey key) {
    TerminalEvent event;
    event.key = key;
    return event;
}

TerminalEvent Mouse(MouseAction action, int column, int row) {
    TerminalEvent event;
    event.mouse = action;
    event.column = column;
    event.row = row;
    return event;
}

// Cells here count from 0 while the reports count from 1: the report "0;10;5M" is expected as
// Press(9, 4).
TerminalEvent Press(int column, int row) {
    return Mouse(MouseAction::Press, column, row);
}
TerminalEvent Release(int column, int row) {
    return Mouse(MouseAction::Release, column, row);
}

// An X10 report: the button code and the 1-based cell, each offset by 32.
std::string X10(int code, int column, int row) {
    // X10(0, 10, 5) ends in the bytes 32, 42 and 37. A release is code 3 whatever button went up,
    // where SGR keeps the button and ends in a small m instead.
    return std::string("\033[M") + char(32 + code) + char(32 + column) + char(32 + row);
}

// A marker for Read, compared as text and not fed to the input.
const char kWait[] = "<wait>"; // nothing more comes within the Escape's wait

// The reads in turn, each whole or one byte at a time.
std::vector<TerminalEvent> Read(const std::vector<std::string>& reads, bool byteByByte) {
    // One input serves all the reads of a case, so a sequence begun in one can end in the next;
    // each call of Read starts with a fresh one.
    TerminalInput input;
    std::vector<TerminalEvent> events;
    auto take = [&](std::vector<TerminalEvent> more) {
        events.insert(events.end(), more.begin(), more.end());
    };
    // The marker is looked for before the read is split, so a wait runs out at the same place in
    // both modes. Between single bytes nothing expires.
    for (const std::string& read : reads)
        if (read == kWait)
            take(input.Expire());
        else if (byteByByte)
            for (char byte : read)
                take(input.Feed(std::string(1, byte)));
        else
            take(input.Feed(read));
    return events;
}

TEST(TerminalInputTest, BytesBecomeKeysAndClicksHoweverTheyAreBatchedOrSplit) {
    // Where the numbers matter: 4294967301 is 2^32 + 5, so a 32-bit count that wrapped would read
    // "\033[4294967301~" as "\033[5~", which is PageUp. In the mouse codes 32 marks a move: 32 is
    // a drag with the left button, 35 a move with none. A control byte inside a sequence breaks it
    // off and still counts itself, so "\033[1\n" gives Enter.
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        // Compared after the last read, in order; which read gave an event is not checked here.
        std::vector<TerminalEvent> events;
    } cases[] = {
        {"an SGR click in one read", {"\033[<0;10;5M\033[<0;10;5m"}, {Press(9, 4), Release(9, 4)}},
        {"an X10 click in one read", {X10(0, 10, 5) + X10(3, 10, 5)}, {Press(9, 4), Release(9, 4)}},
        {"three SGR clicks in one read",
         {"\033[<0;1;1M\033[<0;1;1m\033[<0;2;1M\033[<0;2;1m\033[<0;3;1M\033[<0;3;1m"},
         {Press(0, 0), Release(0, 0), Press(1, 0), Release(1, 0), Press(2, 0), Release(2, 0)}},
        {"a click and a key in one read",
         {X10(0, 3, 4) + X10(3, 3, 4) + "\t"},
         {Press(2, 3), Release(2, 3), Key(K::Tab)}},
        {"a drag",
         {"\033[<0;3;3M\033[<32;4;3M", X10(32, 5, 3) + "\033[<0;5;3m"},
         {Press(2, 2), Mouse(MouseAction::Drag, 3, 2), Mouse(MouseAction::Drag, 4, 2),
          Release(4, 2)}},
        {"other buttons, the wheel and moves with no button: nothing",
         {"\033[<2;3;3M\033[<2;3;3m\033[<64;3;3M\033[<35;3;3M" + X10(1, 3, 3) + X10(65, 3, 3) +
          X10(35, 3, 3)},
         {}},
        {"cursor keys, plain and in application mode, modifiers aside",
         {"\033[A\033OB\033[C\033OD\033[1;5A"},
         {Key(K::Up), Key(K::Down), Key(K::Right), Key(K::Left), Key(K::Up)}},
        {"the soft keys, as xterm, VT220 and the Linux console send them",
         {"\033OP\033OQ\033[11~\033[12~\033[[A\033[[B"},
         {Key(K::F1), Key(K::F2), Key(K::F1), Key(K::F2), Key(K::F1), Key(K::F2)}},
        {"paging keys",
         {"\033[5~\033[6~\033[H\033[F\033[1~\033[4~\033OH\033OF"},
         {Key(K::PageUp), Key(K::PageDown), Key(K::Home), Key(K::End), Key(K::Home), Key(K::End),
          Key(K::Home), Key(K::End)}},
        {"single bytes; other characters are no key",
         {"\033[Z\003\014\r\n a\xc3\xa9"},
         {Key(K::BackTab), Key(K::Interrupt), Key(K::Redraw), Key(K::Enter), Key(K::Enter),
          Key(K::Space)}},
        {"a lone Escape, once its wait is over", {"\033", kWait}, {Key(K::Escape)}},
        {"Escape waiting is not Escape yet", {"\033"}, {}},
        {"Escape, then later a key", {"\033", kWait, "\t"}, {Key(K::Escape), Key(K::Tab)}},
        {"Escape and the rest of its sequence in the next read", {"\033", "[B"}, {Key(K::Down)}},
        {"Alt+x", {"\033x", kWait}, {}},
        {"Alt+x and a key in one read", {"\033x\t"}, {Key(K::Tab)}},
        {"Alt+x in two reads", {"\033", "x", kWait}, {}},
        {"Alt with a cursor key or Escape", {"\033\033[A\033\033", kWait}, {}},
        {"Alt with Alt chords, however many",
         {std::string(50, '\033') + "[B\033\033\033x\t"},
         {Key(K::Tab)}},
        {"a sequence broken off is dropped, and what follows counts",
         {"\033[1;", kWait, "\t", "\033[1\n"},
         {Key(K::Tab), Key(K::Enter)}},
        {"a sequence longer than any key's is nothing, to its final byte",
         {"\033[" + std::string(40, '1') + "A\t\033[" + std::string(40, '2') + "\r"},
         {Key(K::Tab), Key(K::Enter)}},
        {"a number too large for any key is none, not one it wraps round to",
         {"\033[4294967301~\033[4294967301;2A\t"},
         {Key(K::Up), Key(K::Tab)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.reads, false), c.events);
        // The same events are expected of both modes, so a new case must not depend on where its
        // reads are cut.
        EXPECT_EQ(Read(c.reads, true), c.events) << "one byte at a time";
    }
}

TEST(TerminalInputTest, OnlyAnUnfinishedSequenceWaits) {
    TerminalInput input;
    EXPECT_FALSE(input.Waiting());
    input.Feed("\033");
    EXPECT_TRUE(input.Waiting());
    input.Feed("[<0;1");
    EXPECT_TRUE(input.Waiting());
    // The three pieces join to "\033[<0;1;1M", and the press comes from the Feed that brings the
    // final byte.
    EXPECT_EQ(input.Feed(";1M"), std::vector<TerminalEvent>{Press(0, 0)});
    EXPECT_FALSE(input.Waiting());
    // Garbage that never ends is not kept for ever: it waits as any sequence
    // begun does, and once its time is up, what comes is read anew.
    input.Feed("\033[" + std::string(100, '1'));
    EXPECT_TRUE(input.Waiting());
    // Unlike a lone Escape, a longer sequence broken off gives no Escape key when its time is up.
    EXPECT_EQ(input.Expire(), std::vector<TerminalEvent>{});
    EXPECT_FALSE(input.Waiting());
    // With the sequence dropped, "1" and "A" are plain characters and no keys, which leaves the
    // Tab.
    EXPECT_EQ(input.Feed("1A\t"), std::vector<TerminalEvent>{Key(K::Tab)});
    // Nor is a stream of Escapes, each of which chords the next.
    input.Feed(std::string(1 << 20, '\033'));
    EXPECT_TRUE(input.Waiting());
    // The cursor key ends the chord begun by the 1,048,576 Escapes, so it is no Up; the Tab after
    // it stands alone.
    EXPECT_EQ(input.Feed("[A\t"), std::vector<TerminalEvent>{Key(K::Tab)});
}

} // namespace
