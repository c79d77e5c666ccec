// The power manager across processes: queues registered here and in forked
// children, broadcasts sent with Broadcast, and what arrives in the queues.
#include "power/power_manager.h"

#include "base/stderr_line.h"
#include "power/broadcast_channel.h"
#include "testing/fresh_device_test.h"
#include "testing/unix_client.h"

#include <msgqueue.h>
#include <pm.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The iterator's own descriptor is in each count, so a count means something only against another
// one taken the same way, as the stop test does with its before and after.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

using handheld::power::Broadcast;

// Used both as the largest message a queue accepts and as the size of the buffer that drains it.
// The two have to agree, because ReadMsgQueue fails on a message larger than the buffer it is
// given.
constexpr DWORD kWatcherMessageBytes = 536;

// One message as it came out of a queue.
struct Record {
    DWORD size = 0;
    DWORD kind = 0;
    DWORD flags = 0;
    // In bytes, not characters, and without the closing null: L"suspend" gives 28 where a WCHAR
    // takes four bytes.
    DWORD length = 0;
    std::wstring name;
    bool terminated = false; // a null follows the name's Length bytes
};

// Never fails outright. A message too short for the fixed fields yields only its size, and one
// whose name would run past the end yields the fixed fields with an empty name and `terminated`
// false, so the caller's expectations report what is wrong.
Record Parse(const std::vector<BYTE>& message) {
    Record record;
    record.size = static_cast<DWORD>(message.size());
    if (message.size() < offsetof(POWER_BROADCAST, SystemPowerState))
        return record;
    // Copied out with memcpy because a byte buffer promises no alignment for a DWORD or a WCHAR.
    std::memcpy(&record.kind, message.data() + 0, 4);
    std::memcpy(&record.flags, message.data() + 4, 4);
    std::memcpy(&record.length, message.data() + 8, 4);
    const std::size_t nameOffset = offsetof(POWER_BROADCAST, SystemPowerState);
    // The null is counted in, so both the name and the character after it can be read below
    // without leaving the message. For L"suspend" the sum is 12 + 28 + 4 = 44, exactly the size of
    // a good record.
    if (nameOffset + record.length + sizeof(WCHAR) > message.size())
        return record;
    record.name.resize(record.length / sizeof(WCHAR));
    std::memcpy(&record.name[0], message.data() + nameOffset, record.length);
    WCHAR after;
    std::memcpy(&after, message.data() + nameOffset + record.length, sizeof after);
    record.terminated = after == 0;
    return record;
}

HANDLE WatcherQueue(DWORD maxMessages) {
    // The last field, TRUE, makes this handle the reading end; the test code never writes to the
    // queue itself.
    MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_NOPRECOMMIT, maxMessages,
                               kWatcherMessageBytes, TRUE};
    return CreateMsgQueue(NULL, &options);
}

// Takes out what is queued at this moment, oldest first, and leaves the queue empty. A second call
// returns only what has arrived since.
std::vector<std::vector<BYTE>> DrainQueue(HANDLE queue) {
    std::vector<std::vector<BYTE>> messages;
    std::vector<BYTE> buffer(kWatcherMessageBytes);
    DWORD read = 0;
    DWORD flags = 0;
    // With a timeout of 0 an empty queue ends the loop at once instead of blocking. `read` is the
    // length of this one message, so only that much of the reused buffer is copied.
    while (ReadMsgQueue(queue, buffer.data(), kWatcherMessageBytes, &read, 0, &flags))
        messages.emplace_back(buffer.begin(), buffer.begin() + read);
    return messages;
}

std::vector<DWORD> KindsOf(const std::vector<std::vector<BYTE>>& messages) {
    std::vector<DWORD> kinds;
    for (const auto& message : messages)
        kinds.push_back(Parse(message).kind);
    return kinds;
}

// A queue of this process, registered as the watcher registers its own.
class LocalSubscriber {
  public:
    explicit LocalSubscriber(DWORD mask, DWORD maxMessages = 2) {
        queue_ = WatcherQueue(maxMessages);
        registration_ = RequestPowerNotifications(queue_, mask);
        // Only an EXPECT can stand here: the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_NE(registration_, (HANDLE)NULL);
    }
    ~LocalSubscriber() {
        // The registration goes before the queue, so no broadcast finds a registration whose queue
        // is already closed.
        StopPowerNotifications(registration_);
        CloseMsgQueue(queue_);
    }
    std::vector<std::vector<BYTE>> Drain() { return DrainQueue(queue_); }

  private:
    HANDLE queue_;
    HANDLE registration_;
};

// A forked child with a registered queue of its own, told what to do over a
// pipe: 'd' sends back every queued message, 's' stops the registration.
class ChildSubscriber {
  public:
    // Returns only after the child has answered that its queue is registered, so a broadcast made
    // right after construction cannot come too early. Create children before anything in this
    // process starts threads: fork copies only the calling thread, and a lock held by another
    // would stay locked in the child.
    explicit ChildSubscriber(DWORD mask, DWORD maxMessages = 2) {
        int commands[2];
        int replies[2];
        if (pipe(commands) != 0 || pipe(replies) != 0)
            throw std::runtime_error("no pipes");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("no child");
        if (pid_ == 0) {
            // If the child kept its copy of the command pipe's writing end, its own read would
            // never see the end of the commands and the parent's destructor would wait for ever.
            close(commands[1]);
            close(replies[0]);
            // _exit leaves without unwinding into the test or running the exit handlers inherited
            // from the parent, so the child never carries on as a second test run.
            _exit(Serve(commands[0], replies[1], mask, maxMessages));
        }
        close(commands[0]);
        close(replies[1]);
        commands_ = commands[1];
        replies_ = replies[0];
        EXPECT_EQ(ReadWord(), 1u) << "the child could not register its queue";
    }
    ~ChildSubscriber() {
        // Has to come before the wait below, since the child leaves its loop only when its command
        // pipe ends. The wait is skipped after Kill, which has already reaped the child.
        close(commands_); // the child ends at the end of its commands
        close(replies_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }

    pid_t Pid() const { return pid_; }

    // Each message comes back as a word with its size and then its bytes, and a size of 0 ends the
    // list. One record named L"on" is answered as 24, its 24 bytes, 0. No record is mistaken for
    // the end, as even an empty name makes 16 bytes.
    std::vector<std::vector<BYTE>> Drain() {
        Send('d');
        std::vector<std::vector<BYTE>> messages;
        while (DWORD size = ReadWord()) {
            std::vector<BYTE> message(size);
            ReadAll(message.data(), size);
            messages.push_back(message);
        }
        return messages;
    }
    // Hands back the result StopPowerNotifications gave in the child. The child goes on serving
    // afterwards, so what was queued before the stop can still be drained.
    DWORD Stop() {
        Send('s');
        return ReadWord();
    }
    void Kill() {
        // SIGKILL cannot be handled, so the child gets no chance to end its registration and its
        // socket file stays behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Keeps the destructor from waiting again; waitpid with -1 would wait for whichever child
        // came first. Pid() gives -1 from here on, so a test that needs the pid or the socket path
        // takes it before the kill.
        pid_ = -1;
    }

  private:
    // Runs in the child only. It reads its queue on 'd' and at no other time, so records pile up
    // there until the test asks, which the full queue and busy subscriber tests depend on.
    static int Serve(int commands, int replies, DWORD mask, DWORD maxMessages) {
        HANDLE queue = WatcherQueue(maxMessages);
        HANDLE registration = RequestPowerNotifications(queue, mask);
        DWORD ready = registration ? 1 : 0;
        write(replies, &ready, sizeof ready);
        char command;
        // Ends when the parent, and any later child that inherited the writing end, has closed the
        // command pipe.
        while (read(commands, &command, 1) == 1) {
            if (command == 'd') {
                for (const auto& message : DrainQueue(queue)) {
                    DWORD size = static_cast<DWORD>(message.size());
                    write(replies, &size, sizeof size);
                    write(replies, message.data(), size);
                }
                DWORD end = 0;
                write(replies, &end, sizeof end);
            } else if (command == 's') {
                DWORD result = StopPowerNotifications(registration);
                write(replies, &result, sizeof result);
            }
        }
        return 0;
    }

    // The ASSERT returns from Send alone; the caller goes on to read an answer.
    void Send(char command) { ASSERT_EQ(write(commands_, &command, 1), 1); }
    // Loops because a pipe may hand over an answer in pieces. Each piece gets ten seconds, so a
    // child that hangs fails the test instead of blocking it.
    void ReadAll(void* into, std::size_t size) {
        auto* bytes = static_cast<char*>(into);
        while (size > 0) {
            pollfd wait = {replies_, POLLIN, 0};
            // A closed pipe also wakes poll, and read then returns 0, so a dead child is reported
            // at once and not after the ten seconds.
            ssize_t got = poll(&wait, 1, 10000) == 1 ? read(replies_, bytes, size) : -1;
            if (got <= 0) {
                ADD_FAILURE() << "the child did not answer";
                // Zeros make the failure end cleanly: ReadWord returns 0, which Drain takes for
                // the end of its list and the constructor for a failed registration.
                std::memset(bytes, 0, size);
                return;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
    }
    DWORD ReadWord() {
        DWORD word = 0;
        ReadAll(&word, sizeof word);
        return word;
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int replies_ = -1;
};

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class PowerManagerTest : public handheld::testing::FreshDeviceTest {
  protected:
    // A process has one socket, named by its pid, however many registrations it holds. Whether the
    // file exists therefore tells whether the process still listens.
    std::filesystem::path SocketOf(pid_t pid) {
        return handheld::power::PowerFolder() / (std::to_string(pid) + ".sock");
    }
};

TEST_F(PowerManagerTest, ABroadcastReachesQueuesHereAndInAnotherProcessAsARecord) {
    ChildSubscriber child(PBT_TRANSITION | PBT_RESUME); // forked before this process has threads
    LocalSubscriber local(PBT_TRANSITION);
    // The result counts the queues that took the record, here the child's and the local one.
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend"), 2u);

    for (const auto& messages : {child.Drain(), local.Drain()}) {
        ASSERT_EQ(messages.size(), 1u);
        Record record = Parse(messages[0]);
        EXPECT_EQ(record.kind, (DWORD)PBT_TRANSITION);
        EXPECT_EQ(record.flags, (DWORD)POWER_STATE_SUSPEND);
        EXPECT_EQ(record.length, 7 * sizeof(WCHAR));
        EXPECT_EQ(record.name, L"suspend");
        EXPECT_TRUE(record.terminated);
        // The record's size includes the null that `length` leaves out: 12 + 8 * 4 = 44 bytes for
        // a length of 28.
        EXPECT_EQ(record.size, 12 + 8 * sizeof(WCHAR));
    }

    struct stat folder;
    ASSERT_EQ(stat(handheld::power::PowerFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(SocketOf(child.Pid())));
    EXPECT_TRUE(std::filesystem::exists(SocketOf(getpid())));
}

// A record goes whole or not at all. The longest name the handheld sends
// makes the largest record the device's power manager sends, which the
// program's queue of 536-byte messages takes; a queue made for less drops
// it, as the device's does, and a longer name is not sent at all.
TEST_F(PowerManagerTest, TheLongestNameFitsTheDocumentedMessageAndASmallerQueueDropsIt) {
    ASSERT_EQ(handheld::power::kMaxStateNameLength, 130u); // 12 + 130 * 4 + 4 = 536
    LocalSubscriber local(PBT_RESUME);
    for (std::size_t length : {std::size_t(0), std::size_t(2), std::size_t(130)}) {
        SCOPED_TRACE(length);
        std::wstring name(length, L'n');
        EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, name), 1u);
        std::vector<std::vector<BYTE>> messages = local.Drain();
        ASSERT_EQ(messages.size(), 1u);
        Record record = Parse(messages[0]);
        EXPECT_EQ(record.flags, (DWORD)POWER_STATE_ON);
        EXPECT_EQ(record.name, name);
        EXPECT_TRUE(record.terminated);
        // The three lengths give 16, 24 and 536 bytes, the last one filling the queue's message
        // size exactly.
        EXPECT_EQ(record.size, 12 + (length + 1) * sizeof(WCHAR));
    }
    EXPECT_THROW(Broadcast(PBT_RESUME, POWER_STATE_ON, std::wstring(131, L'n')),
                 std::invalid_argument);

    // At 512 bytes a message, this queue has room for the 24 bytes of L"on" but not for the 536 of
    // the longest name.
    MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_NOPRECOMMIT, 2, 512, TRUE};
    HANDLE smaller = CreateMsgQueue(NULL, &options);
    HANDLE registration = RequestPowerNotifications(smaller, PBT_RESUME);
    ASSERT_NE(registration, (HANDLE)NULL);
    // Both queues take a short name; only the program's takes the longest.
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L"on"), 2u);
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, std::wstring(130, L'n')), 1u);
    EXPECT_EQ(DrainQueue(smaller).size(), 1u);
    // Both records fit because the loop above drained this queue of two after each broadcast.
    EXPECT_EQ(local.Drain().size(), 2u);
    StopPowerNotifications(registration);
    CloseMsgQueue(smaller);
}

TEST_F(PowerManagerTest, TheMaskChoosesTheKindsAQueueGets) {
    const DWORD masks[] = {PBT_TRANSITION, PBT_RESUME, PBT_TRANSITION | PBT_RESUME,
                           POWER_NOTIFY_ALL, PBT_POWERSTATUSCHANGE};
    // Held by pointer because a LocalSubscriber must not be copied: the copy's destructor would
    // stop the same registration a second time. They get room for eight, since the one with
    // POWER_NOTIFY_ALL collects all five broadcasts before it is drained.
    std::vector<std::unique_ptr<LocalSubscriber>> subscribers;
    for (DWORD mask : masks)
        subscribers.push_back(std::make_unique<LocalSubscriber>(mask, 8));

    struct Sent {
        DWORD kind;
        std::size_t taken;
    };
    // The counts follow from the masks above. PBT_TRANSITION is taken by the first, the third and
    // the "all" queue, which makes 3; PBT_POWERSTATUSCHANGE by "all" and the last, which makes 2.
    const Sent sent[] = {{PBT_TRANSITION, 3},
                         {PBT_RESUME, 3},
                         {PBT_POWERSTATUSCHANGE, 2},
                         {PBT_POWERINFOCHANGE, 1},
                         {0x40, 1}}; // a kind without a name: only "all" takes it
    for (const Sent& s : sent)
        EXPECT_EQ(Broadcast(s.kind, POWER_STATE_ON, L"on"), s.taken) << s.kind;

    const std::vector<DWORD> expected[] = {
        {PBT_TRANSITION},
        {PBT_RESUME},
        {PBT_TRANSITION, PBT_RESUME},
        {PBT_TRANSITION, PBT_RESUME, PBT_POWERSTATUSCHANGE, PBT_POWERINFOCHANGE, 0x40},
        {PBT_POWERSTATUSCHANGE},
    };
    for (std::size_t i = 0; i < subscribers.size(); ++i)
        EXPECT_EQ(KindsOf(subscribers[i]->Drain()), expected[i]) << "mask " << masks[i];
}

TEST_F(PowerManagerTest, AFullQueueOfTwoDropsTheThirdBroadcast) {
    ChildSubscriber child(PBT_TRANSITION | PBT_RESUME, 2);
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend"), 1u);
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L"on"), 1u);
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_ON, L"on"), 0u);
    std::vector<std::vector<BYTE>> messages = child.Drain();
    ASSERT_EQ(messages.size(), 2u);
    // The dropped broadcast was also a PBT_TRANSITION, but with POWER_STATE_ON. The flags show
    // that the full queue kept its oldest record and did not make room for the newest.
    EXPECT_EQ(Parse(messages[0]).flags, (DWORD)POWER_STATE_SUSPEND);
    EXPECT_EQ(Parse(messages[1]).kind, (DWORD)PBT_RESUME);
    // Room again, so the next one is taken.
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_ON, L"on"), 1u);
}

TEST_F(PowerManagerTest, AKilledSubscribersSocketIsRemovedByTheNextBroadcast) {
    ChildSubscriber child(PBT_TRANSITION);
    std::filesystem::path stale = SocketOf(child.Pid());
    child.Kill();
    ASSERT_TRUE(std::filesystem::exists(stale)) << "nobody tidied up after the killed child";

    LocalSubscriber local(PBT_TRANSITION);
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend"), 1u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(local.Drain().size(), 1u);
}

TEST_F(PowerManagerTest, StoppingEndsDeliveryAndTheLastStopClosesTheSocket) {
    ChildSubscriber child(PBT_TRANSITION);
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend"), 1u);
    EXPECT_EQ(child.Stop(), (DWORD)ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(SocketOf(child.Pid())));
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_ON, L"on"), 0u);
    EXPECT_EQ(child.Drain().size(), 1u) << "only the broadcast before the stop";

    // Here: one registration stopped, the other still delivered to.
    HANDLE queue = WatcherQueue(2);
    // Counted after the queue exists and before the first registration, so that whatever the
    // registrations open must be gone again for the count to return to this.
    const std::size_t descriptors = OpenDescriptors();
    HANDLE first = RequestPowerNotifications(queue, PBT_TRANSITION);
    HANDLE second = RequestPowerNotifications(queue, PBT_RESUME);
    EXPECT_EQ(StopPowerNotifications(first), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(StopPowerNotifications(first), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_TRUE(std::filesystem::exists(SocketOf(getpid())));
    // The socket is still there for the second registration, so this 0 comes from the stopped
    // registration itself and not from a missing listener.
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_ON, L"on"), 0u);
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L"on"), 1u);
    EXPECT_TRUE(CloseHandle(second)) << "closing the registration's handle also ends it";
    EXPECT_FALSE(std::filesystem::exists(SocketOf(getpid())));
    EXPECT_EQ(KindsOf(DrainQueue(queue)), std::vector<DWORD>{PBT_RESUME});

    // The last stop does not wait for the listener's thread. A registration
    // made at once has a listener of its own, and each thread closes its
    // sockets as it ends.
    HANDLE again = RequestPowerNotifications(queue, PBT_RESUME);
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L"on"), 1u);
    EXPECT_TRUE(CloseHandle(again));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (OpenDescriptors() != descriptors && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    CloseMsgQueue(queue);
}

TEST_F(PowerManagerTest, AQueueClosedWhileRegisteredTakesNothing) {
    HANDLE queue = WatcherQueue(2);
    HANDLE registration = RequestPowerNotifications(queue, PBT_TRANSITION);
    ASSERT_NE(registration, (HANDLE)NULL);
    ASSERT_TRUE(CloseMsgQueue(queue));
    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_ON, L"on"), 0u) << "no reader is left";
    // The registration's handle outlives the queue and still has to be stopped.
    EXPECT_EQ(StopPowerNotifications(registration), (DWORD)ERROR_SUCCESS);
}

// A program whose watcher gets no registration carries on without one; the
// handheld says why resumes will not reach it.
TEST_F(PowerManagerTest, ARegistrationThatCannotListenFailsAndSaysWhy) {
    // A Unix socket's path has to fit in 108 bytes on Linux, and this one directory name takes up
    // 100 of them.
    std::filesystem::path longer = device_.Directory() / std::string(100, 'd');
    ASSERT_TRUE(std::filesystem::create_directory(longer));
    setenv("HANDHELD_DIR", longer.c_str(), 1);
    HANDLE queue = WatcherQueue(2);
    ::testing::internal::CaptureStderr();
    HANDLE registration = RequestPowerNotifications(queue, PBT_RESUME);
    // Read before anything else runs, as later calls may replace the last error.
    DWORD error = GetLastError();
    std::string said = ::testing::internal::GetCapturedStderr();
    // Put back ahead of the checks, so the rest of the test works on the fixture's own directory
    // again.
    setenv("HANDHELD_DIR", device_.Directory().c_str(), 1);
    CloseMsgQueue(queue);
    EXPECT_EQ(registration, (HANDLE)NULL);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    // rfind with position 0 matches only at the very start, so this asks that the message begin
    // with the program's name.
    EXPECT_EQ(said.rfind(std::string(handheld::ProgramName()) +
                             ": this program gets no power notifications: ",
                         0),
              0u)
        << said;
    EXPECT_NE(said.find("too long for the device's sockets"), std::string::npos) << said;
}

// The drain question is one word that no request can be mistaken for, and
// the other way round.
TEST(PowerChannelTest, TheDrainQuestionAndARequestAreTellableApart) {
    using namespace handheld::power::detail;
    const std::vector<std::uint8_t> question = EncodeDrainQuestion();
    EXPECT_TRUE(IsDrainQuestion(question.data(), question.size()));
    Request request;
    EXPECT_FALSE(DecodeRequest(question.data(), question.size(), request));
    const std::vector<std::uint8_t> packet = EncodeRequest(Request{PBT_RESUME, 0, L""});
    EXPECT_FALSE(IsDrainQuestion(packet.data(), packet.size()));
    // Cut to four bytes, the request can no longer be told from the question by its length, so the
    // word itself has to differ.
    EXPECT_FALSE(IsDrainQuestion(packet.data(), 4)) << "a request's first word alone";
}

// A subscriber whose queue holds a record nobody waits to read is busy until
// the limit; once it has ended it has nothing left to handle.
TEST_F(PowerManagerTest, AwaitingNamesTheBusySubscriberUntilItEnds) {
    ChildSubscriber child(PBT_RESUME); // its queue is read only when it is told
    handheld::power::Delivery delivery =
        handheld::power::Deliver(PBT_RESUME, POWER_STATE_ON, L"on");
    ASSERT_EQ(delivery.takers, std::vector<pid_t>{child.Pid()});
    // The child is alive but reads nothing, so the whole 200 ms pass and its pid comes back as
    // still busy.
    EXPECT_EQ(handheld::power::AwaitHandled(delivery.takers, std::chrono::milliseconds(200)),
              std::vector<pid_t>{child.Pid()});
    child.Kill();
    EXPECT_EQ(handheld::power::AwaitHandled(delivery.takers, std::chrono::seconds(5)),
              std::vector<pid_t>{});
}

TEST_F(PowerManagerTest, OnlyAQueueAndAMaskOfSomethingAreAccepted) {
    // A valid handle of the wrong kind, to show that more than NULL is refused.
    HANDLE event = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE queue = WatcherQueue(2);
    const struct {
        HANDLE queue;
        DWORD mask;
    } refused[] = {{NULL, PBT_TRANSITION}, {event, PBT_TRANSITION}, {queue, 0}};
    for (const auto& c : refused) {
        // Cleared for each case, or the error left by the one before would satisfy the check.
        SetLastError(0);
        EXPECT_EQ(RequestPowerNotifications(c.queue, c.mask), (HANDLE)NULL);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(std::filesystem::exists(SocketOf(getpid()))) << "nothing was registered";
    EXPECT_EQ(StopPowerNotifications(event), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(StopPowerNotifications(queue), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(event)) << "a refused stop closes nothing";
    EXPECT_TRUE(CloseMsgQueue(queue));

    EXPECT_THROW(Broadcast(PBT_TRANSITION, 0, std::wstring(256, L'x')), std::invalid_argument);
}

// A connection to a process's power socket that never sends anything.
int IdleConnection(const std::filesystem::path& socketPath) {
    return handheld::testing::ConnectUnix(socketPath, SOCK_SEQPACKET);
}

TEST_F(PowerManagerTest, IdleConnectionsHoldNoBroadcastUpAndAreDropped) {
    // The test holds this many descriptors at once, and so does the child for as long as it keeps
    // them, hence the limit raised to 164 below where the hard limit permits.
    constexpr int kIdle = 100; // more than a listener serves at once
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kIdle + 64) {
        limit.rlim_cur = std::min<rlim_t>(kIdle + 64, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Forked after the limit is raised, because a child inherits the limits its parent has at that
    // moment.
    ChildSubscriber child(PBT_TRANSITION);
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i)
        if (int fd = IdleConnection(SocketOf(child.Pid())); fd >= 0)
            idle.push_back(fd);
    EXPECT_EQ(idle.size(), static_cast<std::size_t>(kIdle));
    const Clock::time_point opened = Clock::now();

    EXPECT_EQ(Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend"), 1u);
    // Measured from when the last connection was opened: a slower broadcast might have got through
    // only because the listener had begun to drop the silent ones.
    EXPECT_LT(Since(opened).count(), handheld::power::detail::kListenerSilenceMs)
        << "the broadcast waited on idle connections";
    EXPECT_EQ(KindsOf(child.Drain()), std::vector<DWORD>{PBT_TRANSITION});

    // Each idle one is hung up on by twice the silence limit.
    const Clock::time_point deadline =
        opened + std::chrono::milliseconds(2 * handheld::power::detail::kListenerSilenceMs + 1000);
    int stillOpen = 0;
    for (int fd : idle) {
        pollfd wait = {fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A hang-up makes poll return 1; anything else counts the connection as still open. All
        // share one deadline, so the loop cannot take a full wait for each of the hundred. The
        // time left is held at 0 or more because a negative timeout makes poll wait for ever.
        stillOpen += poll(&wait, 1, std::max<int>(0, static_cast<int>(left.count()))) != 1;
        close(fd);
    }
    EXPECT_EQ(stillOpen, 0) << "idle connections kept after twice the silence limit";
}

TEST_F(PowerManagerTest, StoppedSubscribersCostOneDeadlineAndGetTheRecordOnceRunning) {
    std::vector<std::unique_ptr<ChildSubscriber>> stopped;
    for (int i = 0; i < 3; ++i)
        stopped.push_back(std::make_unique<ChildSubscriber>(PBT_TRANSITION | PBT_RESUME, 4));
    LocalSubscriber local(PBT_TRANSITION | PBT_RESUME, 4);
    for (const auto& child : stopped) {
        kill(child->Pid(), SIGSTOP);
        int status = 0; // until every thread of it has stopped
        // WUNTRACED lets waitpid return for a child that has stopped, not just for one that has
        // ended.
        EXPECT_TRUE(waitpid(child->Pid(), &status, WUNTRACED) == child->Pid() &&
                    WIFSTOPPED(status));
    }
    const Clock::time_point start = Clock::now();
    std::size_t taken = Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend");
    const std::chrono::milliseconds took = Since(start);
    for (const auto& child : stopped)
        kill(child->Pid(), SIGCONT);
    EXPECT_EQ(taken, 1u) << "only this process's queue takes it";
    // Three stopped subscribers waited for in turn would take three deadlines, so less than two
    // shows that they are waited for together.
    EXPECT_LT(took.count(), 2 * handheld::power::detail::kBroadcastMs)
        << "each stopped subscriber cost a deadline of its own";

    // Running again, they take the broadcast that gave up on them, late, as
    // a stopped process's queue holds it on the device, and then the next
    // one, in the order they were sent.
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L"on"), 4u);
    for (const auto& child : stopped)
        EXPECT_EQ(KindsOf(child->Drain()), (std::vector<DWORD>{PBT_TRANSITION, PBT_RESUME}));
    EXPECT_EQ(KindsOf(local.Drain()), (std::vector<DWORD>{PBT_TRANSITION, PBT_RESUME}));
    // The last one first: each later child holds the earlier ones' command
    // pipes, so an earlier one sees the end of its commands only after them.
    while (!stopped.empty())
        stopped.pop_back();
}

} // namespace
