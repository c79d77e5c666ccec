// Window servers between real processes: forked children of the test serve
// handlers on the test's device, and the test (or another child) calls them.
#include "remote/window_client.h"
#include "remote/window_server.h"
#include "remote/window_sockets.h"

#include "base/device_directory.h"
#include "testing/fresh_device_test.h"
#include "testing/unix_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using handheld::remote::CallWindowProcess;
using handheld::remote::Handler;
using handheld::remote::kMaxReplyBytes;
using handheld::remote::kMaxRequestBytes;
using handheld::remote::kSilenceMs;
using handheld::remote::MayBlock;
using handheld::remote::Reply;
using handheld::remote::Request;
using handheld::remote::WindowProcesses;

std::filesystem::path SocketOf(pid_t pid) {
    return handheld::DeviceDirectory() / "windows" / (std::to_string(pid) + ".sock");
}

// A window process of the test's device: a forked child that serves `handler`
// until the test ends it, normally (SIGTERM, then exit) or not (SIGKILL).
class ServingChild {
  public:
    explicit ServingChild(
        Handler handler, const std::function<void()>& beforeStart = [] {},
        MayBlock mayBlock = nullptr) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // Blocked before any thread starts, so only sigwait takes it.
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
            beforeStart();
            handheld::remote::SetRequestHandler(std::move(handler), std::move(mayBlock));
            handheld::remote::StartWindowServer();
            char byte = 1;
            if (write(ready[1], &byte, 1) != 1)
                _exit(3);
            int signal = 0;
            sigwait(&term, &signal);
            std::exit(0);
        }
        close(ready[1]);
        char byte = 0;
        ready_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~ServingChild() { Kill(); }
    ServingChild(const ServingChild&) = delete;
    ServingChild& operator=(const ServingChild&) = delete;

    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }

    // A normal end; the exit code.
    int Finish() { return End(SIGTERM); }
    void Kill() { End(SIGKILL); }

  private:
    int End(int signal) {
        if (pid_ <= 0)
            return -1;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    bool ready_ = false;
};

// Replies with what it got: status 0 and each string as its length, a colon
// and its bytes. Verbs of its own: "ping", "fail", "big BYTES" (BYTES's size
// and hash), "repeat N" (a body of N bytes), "relay PID" (pings PID from
// inside the handler), "cross PID" (waits until PID's handler is crossing
// too, then pings it).
Reply TestHandler(const Request& request) {
    if (request.size() == 2 && request[0] == "big")
        return {0, std::to_string(request[1].size()) + " bytes, hash " +
                       std::to_string(std::hash<std::string>()(request[1]))};
    if (request.size() == 1 && request[0] == "ping")
        return {0, "pong"};
    if (request.size() == 1 && request[0] == "fail")
        return {-2, "control 1003 is disabled"};
    if (request.size() == 2 && request[0] == "repeat")
        return {0, std::string(std::stoul(request[1]), 'r')};
    if (request.size() == 2 && request[0] == "relay") {
        std::optional<Reply> relayed = CallWindowProcess(std::stoi(request[1]), {"ping"}, 2000);
        if (!relayed)
            return {1, "process " + request[1] + " does not answer"};
        return {relayed->status, "relayed " + relayed->body};
    }
    if (request.size() == 2 && request[0] == "cross") {
        // Each side marks that it is inside its handler, then waits for the
        // other's mark: both calls are then in flight at the same moment.
        auto mark = [](const std::string& pid) {
            return handheld::DeviceDirectory() / ("crossing-" + pid);
        };
        std::ofstream(mark(std::to_string(getpid())));
        for (int waited = 0; waited < 500 && !std::filesystem::exists(mark(request[1])); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(mark(request[1])))
            return {1, "process " + request[1] + " never crossed"};
        std::optional<Reply> crossed = CallWindowProcess(std::stoi(request[1]), {"ping"}, 2000);
        if (!crossed)
            return {1, "process " + request[1] + " does not answer"};
        return {crossed->status, "crossed " + crossed->body};
    }
    std::string body;
    for (const std::string& field : request)
        body += std::to_string(field.size()) + ":" + field;
    return {0, body};
}

std::string Echoed(const Request& request) {
    return TestHandler(request).body;
}

class WindowServerTest : public handheld::testing::FreshDeviceTest {};

TEST_F(WindowServerTest, RequestsAndRepliesCrossWhole) {
    ServingChild child(TestHandler);
    ASSERT_TRUE(child.Ready());
    // A request of two strings, "big" and N bytes, fills a frame to the limit.
    const std::size_t kLargestString = kMaxRequestBytes - 4 - (4 + 3) - 4;
    const std::size_t kLargestBody = kMaxReplyBytes - 4 - 4;
    const std::string odd("\0\r\n\xff\x80\"", 6);
    std::string largest(kLargestString, '\0');
    for (std::size_t i = 0; i < largest.size(); ++i)
        largest[i] = static_cast<char>(i % 251);
    struct Case {
        const char* name;
        Request request;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"one verb", {"windows"}, 0, "7:windows"},
        {"no strings at all", {}, 0, ""},
        {"one empty string", {""}, 0, "0:"},
        {"odd bytes and empty strings",
         {"find", odd, "", "\"Zelto\""},
         0,
         Echoed({"find", odd, "", "\"Zelto\""})},
        {"a failure's status and reason", {"fail"}, -2, "control 1003 is disabled"},
        {"the largest request", {"big", largest}, 0, Echoed({"big", largest})},
        {"a request one byte too large",
         {"big", largest + "x"},
         1,
         "the request is larger than 64 KiB"},
        {"the largest reply",
         {"repeat", std::to_string(kLargestBody)},
         0,
         std::string(kLargestBody, 'r')},
        {"a reply one byte too large",
         {"repeat", std::to_string(kLargestBody + 1)},
         1,
         "the reply is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Reply> reply = CallWindowProcess(child.Pid(), c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_TRUE(reply->body == c.body) << "body of " << reply->body.size() << " bytes";
    }
}

void AppendWord(std::string& bytes, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>(word >> shift));
}

std::string Words(std::initializer_list<std::uint32_t> words) {
    std::string bytes;
    for (std::uint32_t word : words)
        AppendWord(bytes, word);
    return bytes;
}

// A reply as it travels: its frame's length word, its status, its body.
std::string ReplyFrame(std::int32_t status, const std::string& body) {
    return Words(
               {static_cast<std::uint32_t>(4 + body.size()), static_cast<std::uint32_t>(status)}) +
           body;
}

int ConnectTo(const std::filesystem::path& socketPath) {
    return handheld::testing::ConnectUnix(socketPath, SOCK_STREAM);
}

// Sends `bytes` on a connection of its own, ends its side and returns all that
// came back before the server closed; nothing when it could not connect.
std::optional<std::string> RawExchange(const std::filesystem::path& socketPath,
                                       const std::string& bytes) {
    int fd = ConnectTo(socketPath);
    if (fd < 0)
        return std::nullopt;
    timeval limit = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return got;
}

TEST_F(WindowServerTest, WireFormatAndClientsThatBreakIt) {
    ServingChild child(TestHandler);
    ASSERT_TRUE(child.Ready());
    auto reply = ReplyFrame;
    struct Case {
        const char* name;
        std::string sent;
        std::string answer; // the whole of what comes back
    };
    const std::vector<Case> cases = {
        {"a well-formed ping", Words({8, 4}) + "ping", reply(0, "pong")},
        {"an empty request", Words({0}), reply(0, "")},
        {"a frame one byte over the limit", Words({kMaxRequestBytes - 4 + 1}) + "ping",
         reply(1, "the request is larger than 64 KiB")},
        {"a frame of 1 MiB", Words({1u << 20}), reply(1, "the request is larger than 64 KiB")},
        {"a length word of 4 GiB", Words({0xFFFFFFFF}),
         reply(1, "the request is larger than 64 KiB")},
        {"a string past the frame's end", Words({8, 100}) + "ping",
         reply(1, "the request is malformed")},
        {"a string cut short", Words({6, 4}) + "pi", reply(1, "the request is malformed")},
        {"a length word cut short", Words({2}) + "pi", reply(1, "the request is malformed")},
        {"a frame cut short", Words({8, 4}) + "pi", ""},
        {"a header cut short", std::string("\x08\x00", 2), ""},
        {"nothing at all", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> answer = RawExchange(SocketOf(child.Pid()), c.sent);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.answer);
    }
    std::optional<Reply> after = CallWindowProcess(child.Pid(), {"ping"});
    ASSERT_TRUE(after) << "the server must outlive its broken clients";
    EXPECT_EQ(after->body, "pong");
}

// The /proc folders of a process's threads.
std::vector<std::filesystem::path> TasksOf(pid_t pid) {
    std::vector<std::filesystem::path> tasks;
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error),
         end;
         !error && task != end; task.increment(error))
        tasks.push_back(task->path());
    return tasks;
}

int ThreadsOf(pid_t pid) {
    return static_cast<int>(TasksOf(pid).size());
}

// All that comes back on `fd` until the server closes it; nothing when it is
// still open at `deadline`.
std::optional<std::string> ReadUntilClosed(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string got;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) != 1)
            return std::nullopt;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return got; // closed (or reset, with unread bytes of ours in the server's socket)
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// The descriptors the test may hold: enough for the idle clients below.
void AllowDescriptors(rlim_t wanted) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

TEST_F(WindowServerTest, IdleClientsCostNoThreadKeepNobodyOutAndAreDropped) {
    constexpr int kIdle = 300;
    AllowDescriptors(kIdle + 64);
    ServingChild child(TestHandler);
    ASSERT_TRUE(child.Ready());
    const std::filesystem::path socketPath = SocketOf(child.Pid());
    struct Case {
        const char* name;
        std::string sent; // then silence
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"nothing at all", "", ""},
        {"a header announcing 1 MiB", Words({1u << 20}),
         ReplyFrame(1, "the request is larger than 64 KiB")},
        {"a header announcing the largest request", Words({kMaxRequestBytes - 4}), ""},
        {"half a request", Words({8, 4}) + "pi", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> idle;
        for (int i = 0; i < kIdle; ++i) {
            int fd = ConnectTo(socketPath);
            if (fd < 0)
                break;
            send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
            idle.push_back(fd);
        }
        EXPECT_EQ(idle.size(), static_cast<std::size_t>(kIdle)) << "the server's backlog filled";
        auto opened = std::chrono::steady_clock::now();

        std::optional<Reply> reply = CallWindowProcess(child.Pid(), {"ping"}, 5000);
        ASSERT_TRUE(reply) << "idle clients kept a real request out";
        EXPECT_EQ(reply->body, "pong");
        EXPECT_LE(ThreadsOf(child.Pid()), 16) << "threads for idle clients";

        auto deadline = opened + std::chrono::milliseconds(2 * kSilenceMs + 1000);
        int stillOpen = 0, otherAnswers = 0;
        for (int fd : idle) {
            std::optional<std::string> answer = ReadUntilClosed(fd, deadline);
            stillOpen += !answer;
            otherAnswers += answer && *answer != c.answer;
            close(fd);
        }
        EXPECT_EQ(stillOpen, 0) << "idle clients kept after twice the silence limit";
        EXPECT_EQ(otherAnswers, 0) << "idle clients that got something else";
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Room in the address space for `stacks` more thread stacks and a little
// heap, none for another; in a child that is about to start its server.
// The C library keeps the stacks of ended threads for new ones, and a child
// inherits those of the tests that ran before it in this process: its
// threads are given stacks larger than any kept one, each a new mapping.
void RoomForThreads(double stacks) {
    const rlim_t stackBytes = 64u << 20;
    pthread_attr_t larger;
    pthread_attr_init(&larger);
    pthread_attr_setstacksize(&larger, stackBytes);
    pthread_setattr_default_np(&larger);
    pthread_attr_destroy(&larger);
    std::ifstream status("/proc/self/status");
    rlim_t size = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            size = static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = size + static_cast<rlim_t>(stacks * stackBytes);
    setrlimit(RLIMIT_AS, &limit);
}
#endif

// A process that can start the thread that reads, and no worker, serves
// every request with that one; one that can start none serves nothing and
// leaves nothing running (no thread polls on, no socket says it is there).
TEST_F(WindowServerTest, AServerStartsWithTheThreadsItCanHaveOrNotAtAll) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory would meet the limit first";
#else
    {
        ServingChild none(TestHandler, [] { RoomForThreads(0.5); });
        ASSERT_TRUE(none.Ready());
        EXPECT_EQ(ThreadsOf(none.Pid()), 1) << "threads of a server that did not start";
        EXPECT_FALSE(std::filesystem::exists(SocketOf(none.Pid())));
        EXPECT_FALSE(CallWindowProcess(none.Pid(), {"ping"}, 1000));
        EXPECT_EQ(none.Finish(), 0);
    }
    ServingChild one(TestHandler, [] { RoomForThreads(1.5); });
    ASSERT_TRUE(one.Ready());
    EXPECT_EQ(ThreadsOf(one.Pid()), 2);
    for (int request = 0; request < 3; ++request) {
        std::optional<Reply> reply = CallWindowProcess(one.Pid(), {"ping"}, 5000);
        ASSERT_TRUE(reply) << "request " << request;
        EXPECT_EQ(reply->body, "pong");
    }
    EXPECT_EQ(one.Finish(), 0);
#endif
}

TEST_F(WindowServerTest, ServesSeveralRequestsAtOnce) {
    // Each request waits in the handler until the other one is there too: a
    // server that took them one after the other would time both out.
    ServingChild child([](const Request&) -> Reply {
        static std::mutex lock;
        static std::condition_variable changed;
        static int inside = 0;
        std::unique_lock<std::mutex> guard(lock);
        ++inside;
        changed.notify_all();
        if (!changed.wait_for(guard, std::chrono::seconds(5), [] { return inside >= 2; }))
            return {1, "alone"};
        return {0, "together"};
    });
    ASSERT_TRUE(child.Ready());
    std::optional<Reply> first;
    std::thread other([&] { first = CallWindowProcess(child.Pid(), {"meet"}); });
    std::optional<Reply> second = CallWindowProcess(child.Pid(), {"meet"});
    other.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "together");
    EXPECT_EQ(second->body, "together");
}

// "ping" waits on nothing; "hold" may block: it says it holds (a file
// "holding" in the device directory) and waits until a ping comes after it
// (in the serving child: each has its own count, clear at its fork).
std::atomic<int> pings{0};
Reply HoldUntilPinged(const Request& request) {
    if (request[0] == "ping") {
        ++pings;
        return {0, "pong"};
    }
    const int before = pings;
    std::ofstream(handheld::DeviceDirectory() / "holding");
    for (int waited = 0; waited < 500 && pings == before; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return {0, pings != before ? "released" : "alone"};
}
bool AllButPingMayBlock(const Request& request) {
    return request[0] != "ping";
}

// How often each of a process's threads has been switched out, by thread id.
std::map<std::string, long> SwitchesOf(pid_t pid) {
    std::map<std::string, long> switches;
    for (const std::filesystem::path& task : TasksOf(pid)) {
        std::ifstream status(task / "status");
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                switches[task.filename()] += std::stol(line.substr(line.find(':') + 1));
    }
    return switches;
}

std::optional<Reply> Ping(pid_t pid) {
    return CallWindowProcess(pid, {"ping"}, 5000);
}

// Requests that cannot block are answered by the thread that reads them: they
// start no worker, wake none once there are some, and are not held up by one
// that blocks. The first that may block starts the workers.
TEST_F(WindowServerTest, RequestsThatCannotBlockNeedNoWorker) {
    ServingChild child(
        HoldUntilPinged, [] {}, AllButPingMayBlock);
    ASSERT_TRUE(child.Ready());
    const int serving = ThreadsOf(child.Pid());
    for (int request = 0; request < 20; ++request) {
        std::optional<Reply> reply = Ping(child.Pid());
        ASSERT_TRUE(reply && reply->body == "pong") << "request " << request;
    }
    EXPECT_EQ(ThreadsOf(child.Pid()), serving) << "threads started for requests that cannot block";

    std::optional<Reply> held;
    std::thread holder([&] { held = CallWindowProcess(child.Pid(), {"hold"}, 10000); });
    for (int waited = 0;
         waited < 500 && !std::filesystem::exists(handheld::DeviceDirectory() / "holding");
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::optional<Reply> ping = Ping(child.Pid());
    holder.join();
    ASSERT_TRUE(ping && held);
    EXPECT_EQ(ping->body, "pong");
    EXPECT_EQ(held->body, "released") << "a ping waited for the request that blocks";
    EXPECT_GT(ThreadsOf(child.Pid()), serving) << "no worker for the request that may block";

    const std::map<std::string, long> before = SwitchesOf(child.Pid());
    for (int request = 0; request < 20; ++request)
        ASSERT_TRUE(Ping(child.Pid())) << "request " << request;
    const std::map<std::string, long> after = SwitchesOf(child.Pid());
    EXPECT_EQ(after.size(), before.size()) << "threads started for requests that cannot block";
    int woken = 0;
    for (const auto& [thread, switches] : after) {
        auto was = before.find(thread);
        woken += was == before.end() || switches - was->second > 2;
    }
    // The one that reads, if it slept at all between the requests.
    EXPECT_LE(woken, 1) << "threads woken for 20 requests that cannot block";
}

TEST_F(WindowServerTest, ListsLiveServersAndRemovesWhatDeadOnesLeft) {
    // A file named after a live process that does not serve: neither listed
    // nor removed.
    std::filesystem::create_directories(handheld::DeviceDirectory() / "windows");
    std::ofstream(SocketOf(getpid())) << "not a socket";
    ServingChild killed(TestHandler);
    ServingChild ending(TestHandler);
    ASSERT_TRUE(killed.Ready() && ending.Ready());
    std::vector<pid_t> both = {killed.Pid(), ending.Pid()};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(WindowProcesses(), both);

    killed.Kill();
    pid_t dead = both[0] == ending.Pid() ? both[1] : both[0];
    EXPECT_TRUE(std::filesystem::exists(SocketOf(dead))) << "SIGKILL leaves the socket behind";
    EXPECT_EQ(WindowProcesses(), std::vector<pid_t>{ending.Pid()});
    EXPECT_FALSE(std::filesystem::exists(SocketOf(dead)));
    EXPECT_FALSE(CallWindowProcess(dead, {"ping"}));

    pid_t ended = ending.Pid();
    EXPECT_EQ(ending.Finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(SocketOf(ended))) << "a normal exit removes the socket";
    EXPECT_EQ(WindowProcesses(), std::vector<pid_t>{});
    EXPECT_FALSE(CallWindowProcess(ended, {"ping"}));
    EXPECT_TRUE(std::filesystem::exists(SocketOf(getpid())));
}

TEST_F(WindowServerTest, AServerTakesOverWhatItsPidLeftBehind) {
    // A dead server's socket under the pid the new process got.
    ServingChild child(TestHandler, [] {
        std::filesystem::create_directories(handheld::DeviceDirectory() / "windows");
        int old = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketOf(getpid()).c_str());
        if (bind(old, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(4);
        close(old);
    });
    ASSERT_TRUE(child.Ready());
    EXPECT_EQ(WindowProcesses(), std::vector<pid_t>{child.Pid()});
    std::optional<Reply> reply = CallWindowProcess(child.Pid(), {"ping"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "pong");
}

TEST_F(WindowServerTest, CallsThatGetNoAnswerInTimeGiveNothing) {
    ServingChild hanging([](const Request&) -> Reply {
        for (;;)
            pause();
    });
    ServingChild stopped(TestHandler); // its listener never takes the connection
    ASSERT_TRUE(hanging.Ready() && stopped.Ready());
    kill(stopped.Pid(), SIGSTOP);
    int status = 0; // until every thread of it has stopped
    EXPECT_TRUE(waitpid(stopped.Pid(), &status, WUNTRACED) == stopped.Pid() && WIFSTOPPED(status));
    EXPECT_FALSE(CallWindowProcess(hanging.Pid(), {"click", "0x1", "1003"}, 200));
    EXPECT_FALSE(CallWindowProcess(stopped.Pid(), {"ping"}, 200));
    kill(stopped.Pid(), SIGCONT);
    std::optional<Reply> reply = CallWindowProcess(stopped.Pid(), {"ping"});
    ASSERT_TRUE(reply) << "a client that gave up must not wedge the server";
    EXPECT_EQ(reply->body, "pong");
}

TEST_F(WindowServerTest, ARequestWhoseClientGaveUpIsNotDoneLate) {
    static std::atomic<int> done{0}; // the serving child's own
    ServingChild stopped([](const Request& request) -> Reply {
        if (request.size() == 1 && request[0] == "count")
            return {0, std::to_string(done.load())};
        ++done;
        return {0, ""};
    });
    ASSERT_TRUE(stopped.Ready());
    kill(stopped.Pid(), SIGSTOP);
    int status = 0;
    EXPECT_TRUE(waitpid(stopped.Pid(), &status, WUNTRACED) == stopped.Pid() && WIFSTOPPED(status));
    EXPECT_FALSE(CallWindowProcess(stopped.Pid(), {"click", "0x1", "1002"}, 200));
    kill(stopped.Pid(), SIGCONT);
    std::optional<Reply> counted = CallWindowProcess(stopped.Pid(), {"count"});
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->body, "0") << "the click of a client that had given up was done";
    // A client that only ends its side after its request is still answered.
    std::optional<std::string> raw = RawExchange(SocketOf(stopped.Pid()), Words({9, 5}) + "click");
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, ReplyFrame(0, ""));
    EXPECT_EQ(CallWindowProcess(stopped.Pid(), {"count"})->body, "1");
}

// "hold" may block: it counts itself in, then waits for a file "release"
// in the device directory; "count" (answered at once) says how many came in.
std::atomic<int> entered{0};
Reply HoldUntilReleased(const Request& request) {
    if (request[0] == "count")
        return {0, std::to_string(entered.load())};
    ++entered;
    for (int waited = 0;
         waited < 500 && !std::filesystem::exists(handheld::DeviceDirectory() / "release");
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return {0, "released"};
}

TEST_F(WindowServerTest, ARequestWhoseClientGaveUpWhileItWaitedItsTurnIsNotDone) {
    ServingChild child(
        HoldUntilReleased, [] {}, [](const Request& request) { return request[0] != "count"; });
    ASSERT_TRUE(child.Ready());
    // More than the server answers at once: the rest wait their turn, and
    // their clients give up meanwhile.
    constexpr int kHolds = 8;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int n = 0; n < kHolds; ++n)
        clients.emplace_back([&] { answered += !!CallWindowProcess(child.Pid(), {"hold"}, 300); });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered, 0);
    const std::string inBefore = CallWindowProcess(child.Pid(), {"count"})->body;
    EXPECT_LT(std::stoi(inBefore), kHolds);
    std::ofstream(handheld::DeviceDirectory() / "release");
    // Queued after them all: once it is answered, each of them was taken.
    std::optional<Reply> last = CallWindowProcess(child.Pid(), {"hold"});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->body, "released");
    EXPECT_EQ(CallWindowProcess(child.Pid(), {"count"})->body,
              std::to_string(std::stoi(inBefore) + 1))
        << "requests whose clients had given up were done";
}

TEST_F(WindowServerTest, AHandlerMayCallOtherProcessesAndItsOwn) {
    ServingChild first(TestHandler);
    ServingChild second(TestHandler);
    ASSERT_TRUE(first.Ready() && second.Ready());
    ServingChild gone(TestHandler);
    pid_t gonePid = gone.Pid();
    gone.Kill();
    struct Case {
        pid_t target;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {second.Pid(), 0, "relayed pong"},
        {first.Pid(), 0, "relayed pong"}, // itself, from inside its own handler
        {gonePid, 1, "process " + std::to_string(gonePid) + " does not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::optional<Reply> reply =
            CallWindowProcess(first.Pid(), {"relay", std::to_string(c.target)});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body, c.body);
    }
}

TEST_F(WindowServerTest, TwoProcessesWhoseHandlersCallEachOtherAtOnceBothFinish) {
    // Each handler, busy with its own call, must still leave its process able
    // to answer the other's: a server that answered one request at a time
    // would have both wait until their calls gave up.
    ServingChild left(TestHandler);
    ServingChild right(TestHandler);
    ASSERT_TRUE(left.Ready() && right.Ready());
    std::optional<Reply> fromLeft;
    std::thread leftCall([&] {
        fromLeft = CallWindowProcess(left.Pid(), {"cross", std::to_string(right.Pid())});
    });
    std::optional<Reply> fromRight =
        CallWindowProcess(right.Pid(), {"cross", std::to_string(left.Pid())});
    leftCall.join();
    ASSERT_TRUE(fromLeft && fromRight);
    EXPECT_EQ(fromLeft->status, 0) << fromLeft->body;
    EXPECT_EQ(fromLeft->body, "crossed pong");
    EXPECT_EQ(fromRight->status, 0) << fromRight->body;
    EXPECT_EQ(fromRight->body, "crossed pong");
}

TEST_F(WindowServerTest, CallsToThisProcessGoToItsHandler) {
    handheld::remote::SetRequestHandler(Handler());
    EXPECT_FALSE(CallWindowProcess(getpid(), {"ping"})) << "no handler, no windows to answer for";
    handheld::remote::SetRequestHandler(TestHandler);
    std::optional<Reply> reply = CallWindowProcess(getpid(), {"ping"});
    handheld::remote::SetRequestHandler(Handler());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "pong");
}

TEST_F(WindowServerTest, AnotherUserIsTurnedAway) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    ServingChild child(TestHandler);
    ASSERT_TRUE(child.Ready());
    // Open the way to the socket, so that only the server stands in between.
    std::filesystem::path socketPath = SocketOf(child.Pid());
    ASSERT_EQ(chmod(handheld::DeviceDirectory().c_str(), 0711), 0);
    ASSERT_EQ(chmod(socketPath.parent_path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
    pid_t stranger = fork();
    if (stranger == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(5);
        std::optional<std::string> answer = RawExchange(socketPath, Words({8, 4}) + "ping");
        _exit(!answer ? 2 : !answer->empty() ? 3 : 0);
    }
    int status = 0;
    waitpid(stranger, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not connect, 3: was answered, 5: no setuid";
    std::optional<Reply> reply = CallWindowProcess(child.Pid(), {"ping"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "pong");
}

TEST_F(WindowServerTest, AServerOfAnotherUserIsNotTrusted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    handheld::remote::WindowsFolder();
    const std::string pong = ReplyFrame(0, "pong");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t stranger = fork();
    if (stranger == 0) {
        // A socket in our folder under the stranger's pid, listened on as
        // nobody, that answers "pong" to anything.
        close(ready[0]);
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketOf(getpid()).c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            setgid(65534) != 0 || setuid(65534) != 0 || listen(listener, 16) != 0)
            _exit(5);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(6);
        for (;;) {
            int connection = accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            char request[4096];
            if (recv(connection, request, sizeof request, 0) >= 0)
                send(connection, pong.data(), pong.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }
    close(ready[1]);
    char byte = 0;
    bool listening = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (listening) {
        EXPECT_EQ(WindowProcesses(), std::vector<pid_t>{}) << "another user's server is listed";
        EXPECT_FALSE(CallWindowProcess(stranger, {"ping"}, 2000))
            << "another user's answer is taken";
    }
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
    ASSERT_TRUE(listening) << "the stranger could not listen";
}

} // namespace
