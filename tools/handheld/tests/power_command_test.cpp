// handheld power, the built command, on a fresh device per test: what reaches
// a queue this test process registered, what happens to the chip, and the
// device's state. What the queue's reader has handled is looked at without
// waiting as soon as the command has ended, since the command returns only
// once its broadcasts are handled.
#include "run_handheld.h"
#include "base/device_directory.h"
#include "hardware/codec_chip.h"
#include "testing/fresh_device_test.h"
#include "testing/programs.h"

#include <msgqueue.h>
#include <pm.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using handheld::hardware::CodecChip;
using handheld::hardware::Direction;
using handheld::hardware::TransferResult;

// Runs the command with the test's environment (so on its HANDHELD_DIR).
// One record as the watcher would find it.
struct Broadcast {
    // The three fields follow the order of the record's leading DWORDs as Queued() copies them
    // out; the state's length is not kept, since the string carries it.
    DWORD kind;
    DWORD flags;
    std::wstring state;
    // Compares all three fields, so that a whole vector of records can be checked at once, with
    // its order and its count.
    bool operator==(const Broadcast& other) const {
        return kind == other.kind && flags == other.flags && state == other.state;
    }
};

// GoogleTest prints a record with this when a comparison fails. The hex setting stays on a stream
// until changed, hence the return to dec. A wide string does not go to a narrow stream, so its
// length stands for it.
std::ostream& operator<<(std::ostream& out, const Broadcast& b) {
    return out << "{kind " << b.kind << ", flags 0x" << std::hex << b.flags << std::dec
               << ", state of " << b.state.size() << " characters}";
}

// A queue of this process registered for `mask`, with room for a few, and
// a reader of it as a program's watcher is: it waits on the queue, takes
// each record, spends `handling` on it, and waits again. A subscriber made
// Unread has no reader, so what it is sent is never handled.
class Subscriber {
  public:
    enum Reader { Reading, Unread };
    explicit Subscriber(DWORD mask, std::chrono::milliseconds handling = {},
                        Reader reader = Reading) {
        MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_NOPRECOMMIT, 8, 536, TRUE};
        queue_ = CreateMsgQueue(NULL, &options);
        stop_ = CreateEventW(NULL, TRUE, FALSE, NULL);
        registration_ = RequestPowerNotifications(queue_, mask);
        EXPECT_NE(registration_, (HANDLE)NULL);
        if (reader == Reading)
            reader_ = std::thread([this, handling] { Read(handling); });
    }
    ~Subscriber() {
        SetEvent(stop_);
        if (reader_.joinable())
            reader_.join();
        StopPowerNotifications(registration_);
        CloseMsgQueue(queue_);
        CloseHandle(stop_);
    }
    // What the reader has handled since the last call.
    std::vector<Broadcast> Handled() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Broadcast> handled;
        handled.swap(handled_);
        return handled;
    }

  private:
    void Read(std::chrono::milliseconds handling) {
        HANDLE waits[2] = {queue_, stop_};
        BYTE buffer[536];
        DWORD read = 0;
        DWORD flags = 0;
        while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            while (ReadMsgQueue(queue_, buffer, sizeof buffer, &read, 0, &flags)) {
                Broadcast b;
                DWORD length;
                std::memcpy(&b.kind, buffer, 4);
                std::memcpy(&b.flags, buffer + 4, 4);
                std::memcpy(&length, buffer + 8, 4);
                b.state.resize(length / sizeof(WCHAR));
                std::memcpy(&b.state[0], buffer + 12, b.state.size() * sizeof(WCHAR));
                EXPECT_EQ(read, 12 + length + sizeof(WCHAR));
                std::this_thread::sleep_for(handling); // the watcher at work on it
                std::lock_guard<std::mutex> guard(lock_);
                handled_.push_back(b);
            }
        }
    }

    HANDLE queue_;
    HANDLE stop_;
    HANDLE registration_;
    std::thread reader_;
    std::mutex lock_;
    std::vector<Broadcast> handled_;
};

// Position in the result is the register's number, so one comparison also catches a change to a
// register the test never touched.
std::vector<std::uint16_t> AllExt(const CodecChip& chip) {
    std::vector<std::uint16_t> values;
    for (std::uint16_t ext = 0; ext < handheld::hardware::kExtRegisterCount; ++ext)
        values.push_back(chip.GetExt(ext));
    return values;
}

// What AllExt must return after a loss of power: zero everywhere but in two registers.
std::vector<std::uint16_t> PowerOnExt() {
    std::vector<std::uint16_t> values(handheld::hardware::kExtRegisterCount, 0);
    values[0x10] = 0x00E0;
    values[0x12] = 0x2A05;
    return values;
}

class PowerCommandTest : public handheld::testing::FreshDeviceTest {
  protected:
    // Initialised after the base class is constructed. The tests keep this one object while the
    // command runs in a process of its own, and expect it to show what the command did to the
    // chip.
    CodecChip chip_ = CodecChip::Open(handheld::DeviceDirectory());

    // The equaliser as a running program would have left it, with one
    // transfer on the trace.
    void ProgramTheChip() {
        // The Transfer makes the one trace entry; SetExt adds none. Both registers get values
        // other than their power-on ones (0xC148 against 0, 0x801F against 0x00E0), so a suspend
        // that failed to reset them would show.
        std::uint16_t index = 0x07;
        ASSERT_EQ(chip_.Transfer(Direction::Write, 0x30, 0x6A, index), TransferResult::Done);
        chip_.SetExt(0x07, 0xC148);
        chip_.SetExt(0x10, 0x801F);
    }
};

const Broadcast kSuspending = {PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend"};
// Differs from kOnAgain in its kind alone, which is how the resume test tells the two apart.
const Broadcast kResumed = {PBT_RESUME, POWER_STATE_ON, L"on"};
const Broadcast kOnAgain = {PBT_TRANSITION, POWER_STATE_ON, L"on"};

TEST_F(PowerCommandTest, SuspendTellsTheProgramsThenTheChipLosesPower) {
    Subscriber subscriber(PBT_TRANSITION | PBT_RESUME);
    ProgramTheChip();
    EXPECT_EQ(RunHandheld({"power"}).out, "on\n");

    RunResult result = RunHandheld({"power", "suspend"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(subscriber.Handled(), std::vector<Broadcast>{kSuspending});
    EXPECT_FALSE(chip_.Powered());
    EXPECT_EQ(AllExt(chip_), PowerOnExt());
    EXPECT_EQ(chip_.Trace().size(), 1u) << "losing power is not a bus transfer";
    std::uint16_t value = 0x0010;
    EXPECT_EQ(chip_.Transfer(Direction::Write, 0x30, 0x6A, value), TransferResult::NoAcknowledge);
    EXPECT_EQ(RunHandheld({"power"}).out, "suspended\n");
}

// The reader takes a while over each record, as a watcher that writes the
// equaliser again does: the command waits for it.
TEST_F(PowerCommandTest, ResumePowersTheChipThenSaysResumeAndOn) {
    Subscriber subscriber(PBT_TRANSITION | PBT_RESUME, std::chrono::milliseconds(100));
    ASSERT_EQ(RunHandheld({"power", "suspend"}).exitCode, 0);
    subscriber.Handled();
    chip_.SetExt(0x04, 0x1234); // whatever an unpowered chip shows, it wakes at power-on values

    RunResult result = RunHandheld({"power", "resume"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(subscriber.Handled(), (std::vector<Broadcast>{kResumed, kOnAgain}));
    EXPECT_TRUE(chip_.Powered());
    EXPECT_EQ(AllExt(chip_), PowerOnExt());
    EXPECT_TRUE(chip_.Trace().empty());
    EXPECT_EQ(RunHandheld({"power"}).out, "on\n");
}

TEST_F(PowerCommandTest, NotifySendsOneBroadcastOfAnyKind) {
    Subscriber transitions(PBT_TRANSITION | PBT_RESUME, std::chrono::milliseconds(50));
    Subscriber everything(POWER_NOTIFY_ALL);
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        Broadcast sent;
        bool toTransitions;
    } cases[] = {
        {{"transition", "0x00010000", "on"}, "taken by 2 queues\n", kOnAgain, true},
        {{"resume", "65536", "on"}, "taken by 2 queues\n", kResumed, true},
        {{"0x100", "0"}, "taken by 1 queue\n", {PBT_POWERINFOCHANGE, 0, L""}, false},
        {{"4", "0x00200000", "d\xc3\xa9j\xc3\xa0"}, // UTF-8 on the command line
         "taken by 1 queue\n",
         {PBT_POWERSTATUSCHANGE, POWER_STATE_SUSPEND, L"d\u00e9j\u00e0"},
         false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"power", "notify"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        RunResult result = RunHandheld(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(everything.Handled(), std::vector<Broadcast>{c.sent});
        EXPECT_EQ(transitions.Handled(),
                  c.toTransitions ? std::vector<Broadcast>{c.sent} : std::vector<Broadcast>{});
    }
    EXPECT_TRUE(chip_.Powered()) << "notify leaves the chip alone";
    EXPECT_EQ(RunHandheld({"power"}).out, "on\n");
}

// A subscriber that never handles what it is sent holds the command up for
// the limit only, and is named.
TEST_F(PowerCommandTest, ASubscriberThatDoesNotHandleTheBroadcastInTimeIsNamed) {
    Subscriber unread(PBT_TRANSITION, {}, Subscriber::Unread);
    RunResult result = RunHandheld({"power", "notify", "transition", "0x10000", "on"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "taken by 1 queue\n");
    EXPECT_EQ(result.err, "handheld power notify: process " + std::to_string(getpid()) +
                              " has not handled the broadcast within 5 s\n");
}

// Each case on a device of its own: refused, and nothing sent or changed.
TEST(PowerCommandUsageTest, BadArgumentsAreOneLineAndChangeNothing) {
    const std::vector<std::vector<std::string>> refused = {
        {"power", "sleep"},
        {"power", "suspend", "now"},
        {"power", "resume", "now"},
        {"power", "notify"},
        {"power", "notify", "transition"},
        {"power", "notify", "flip", "0x1"},
        {"power", "notify", "transition", "0x1g"},
        {"power", "notify", "transition", "0x100000000"},
        {"power", "notify", "-1", "0"},
        {"power", "notify", "transition", "1", "on", "extra"},
        {"power", "notify", "transition", "1", std::string(256, 'x')},
    };
    for (const auto& arguments : refused) {
        handheld::testing::FreshDevice device;
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", arguments));
        CodecChip chip = CodecChip::Open(device.Directory());
        Subscriber subscriber(POWER_NOTIFY_ALL);
        RunResult result = RunHandheld(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(std::regex_match(
            result.err, std::regex("handheld power: [^\n]+; see 'handheld power --help'\n")))
            << result.err;
        EXPECT_TRUE(subscriber.Handled().empty());
        EXPECT_TRUE(chip.Powered());
        EXPECT_FALSE(std::filesystem::exists(device.Directory() / "power" / "state"));
    }
    handheld::testing::FreshDevice device;
    RunResult help = RunHandheld({"power", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: handheld power", 0), 0u) << help.out;
}

} // namespace
