// The desktop displays the environment names, found where their servers
// listen, with servers the test itself starts there; and what the desktop
// window says when it cannot be opened at them.
#include "display/desktop_display.h"
#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace handheld::display;

// Each row pairs a display name with what its parts come to: in "unix:3" the number picks the
// socket X3, in "tcp/example.org:2.1" the host is kept and the number is 2, the ".1" after it
// dropped. The rows marked invalid must give no address at all.
TEST(XServerOfTest, ADisplayNameGivesItsServersSocketOrHostAndNumber) {
    struct Case {
        const char* display;
        bool valid;
        bool local;
        const char* where; // the socket, or the host
        int number;
    } cases[] = {
        {":0", true, true, "/tmp/.X11-unix/X0", 0},
        {":99.0", true, true, "/tmp/.X11-unix/X99", 99},
        {"unix:3", true, true, "/tmp/.X11-unix/X3", 3},
        {"unix/:4", true, true, "/tmp/.X11-unix/X4", 4},
        {"localhost:10.0", true, false, "localhost", 10},
        {"tcp/:1", true, false, "localhost", 1},
        {"tcp/example.org:2.1", true, false, "example.org", 2},
        {"[::1]:5", true, false, "::1", 5},
        {"/tmp/launch-x/org.x:0", true, true, "/tmp/launch-x/org.x", 0},
        {"", false, false, "", 0},
        {"nonsense", false, false, "", 0},
        {"host:", false, false, "", 0},
        {":x", false, false, "", 0},
        {":1x", false, false, "", 0},
        {"host::0", false, false, "", 0}, // DECnet's form
        {":999999", false, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        std::optional<XServerAddress> server = XServerOf(c.display);
        // An assertion that ends the test, since the lines below read through the optional and
        // need it to hold a value.
        ASSERT_EQ(server.has_value(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(server->local, c.local);
        // `where` is checked against one field only, picked by `local`: for ":99.0" the socket
        // /tmp/.X11-unix/X99, for "localhost:10.0" the host.
        EXPECT_EQ(c.local ? server->socket : server->host, c.where);
        EXPECT_EQ(server->number, c.number);
    }
}

// A server of the test's own listening where a display's server would.
class Listener {
  public:
    // On TCP port 6000 + number of 127.0.0.1, for the first free number
    // from `from`. One that does not `listen` holds the port but refuses
    // every connection: a display that does not answer, which no test
    // running beside this one can take over.
    static Listener OnTcp(int from, bool listen = true) {
        // If no socket can be made, the descriptor is -1, each bind below fails and the number
        // stays -1, which callers see through Listening() or Number().
        Listener listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        for (int number = from; number < from + 500; ++number) {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A bind that fails, as on a port already held, moves on to the next number. From 100
            // the ports tried are 6100 to 6599.
            if (bind(listener.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                listener.number_ = number;
                break;
            }
        }
        // This has to follow the loop, because Listen() does nothing until a bind has set the
        // number.
        if (listen)
            listener.Listen();
        return listener;
    }
    // On a local socket: by path, or by name in the abstract namespace.
    static Listener OnSocket(const std::string& path, bool abstract) {
        Listener listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte, so the path is copied one byte in and the
        // zeroed structure supplies that byte.
        size_t at = abstract ? 1 : 0;
        std::memcpy(address.sun_path + at, path.data(), path.size());
        // In the abstract namespace every byte within the length belongs to the name, so no
        // terminator is counted there; a path's length includes its final zero.
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at +
                                                  path.size() + (abstract ? 0 : 1));
        // Here 0 only marks the bind as done, so that Listen() goes ahead; it is not a display
        // number.
        if (bind(listener.fd_, reinterpret_cast<sockaddr*>(&address), length) == 0)
            listener.number_ = 0;
        listener.Listen();
        return listener;
    }
    // Takes the descriptor over and leaves -1 behind, so that only one of the two destructors
    // closes it.
    Listener(Listener&& other)
        : fd_(other.fd_), number_(other.number_), listening_(other.listening_) {
        other.fd_ = -1;
    }
    ~Listener() {
        if (fd_ >= 0)
            close(fd_);
    }

    // False for a listener made with `listen` false even though it holds its port; for that one,
    // check Number() instead.
    bool Listening() const { return number_ >= 0 && listening_; }
    int Number() const { return number_; }

  private:
    explicit Listener(int fd) : fd_(fd) {}
    // Nothing here ever accepts: the kernel completes connections into the backlog by itself, so a
    // client can connect without a thread serving it.
    void Listen() { listening_ = number_ >= 0 && listen(fd_, 4) == 0; }

    int fd_;
    int number_ = -1;
    bool listening_ = false;
};

TEST(XServerAnswersTest, AServerAnswersAtItsNumberOnThisMachineOrOnItsHost) {
    Listener tcp = Listener::OnTcp(100);
    ASSERT_TRUE(tcp.Listening());
    std::string remote = "127.0.0.1:" + std::to_string(tcp.Number()) + ".0";
    EXPECT_TRUE(XServerAnswers(remote));
    EXPECT_TRUE(XServerAnswers("tcp/127.0.0.1:" + std::to_string(tcp.Number())));

    // A local display's socket, in the abstract namespace where a server
    // listens first: a number nothing else answers at.
    int number = 4000;
    // Starting from a number that is silent makes the later checks mean something: the answer can
    // then come only from the server started below, and must stop when it closes.
    while (XServerAnswers(":" + std::to_string(number)))
        ++number;
    std::string local = ":" + std::to_string(number);
    {
        Listener server = Listener::OnSocket("/tmp/.X11-unix/X" + std::to_string(number), true);
        ASSERT_TRUE(server.Listening());
        EXPECT_TRUE(XServerAnswers(local));
        EXPECT_TRUE(XServerAnswers("unix" + local + ".0"));
    }
    EXPECT_FALSE(XServerAnswers(local)) << "its server has gone";
    { Listener gone = std::move(tcp); }
    // The block above moved the listener into a local that ended at once, closing the port.
    EXPECT_FALSE(XServerAnswers(remote)) << "its server has gone";
    EXPECT_FALSE(XServerAnswers("nonsense"));
    // Names under .invalid are reserved never to resolve, so this covers a host that cannot be
    // looked up.
    EXPECT_FALSE(XServerAnswers("no-such-host.invalid:0"));
}

// Variables set or unset for the length of a test, and put back after.
class Environment {
  public:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer getenv gave. No value records that the variable was unset, which differs from
        // being set but empty.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        // Newest first, so that a variable set twice ends at its first saved value.
        // XDG_RUNTIME_DIR, set and then unset in one test below, goes back to the folder and then
        // to what it was before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DesktopDisplayTest : public handheld::testing::FreshDeviceTest {};

TEST_F(DesktopDisplayTest, AWaylandDisplayAnswersAtItsSocketByPathOrInTheRuntimeFolder) {
    std::filesystem::path socket = device_.Directory() / "wayland-7";
    Environment environment;
    environment.Set("XDG_RUNTIME_DIR", device_.Directory().c_str());
    {
        Listener server = Listener::OnSocket(socket.string(), false);
        ASSERT_TRUE(server.Listening());
        EXPECT_TRUE(WaylandAnswers("wayland-7"));
        EXPECT_TRUE(WaylandAnswers(socket.string()));
        EXPECT_FALSE(WaylandAnswers("wayland-8"));
        // A null value unsets the variable. The bare name then has no folder to be looked up in,
        // while the full path still answers.
        environment.Set("XDG_RUNTIME_DIR", nullptr);
        EXPECT_FALSE(WaylandAnswers("wayland-7")) << "no runtime folder to find it in";
        EXPECT_TRUE(WaylandAnswers(socket.string()));
    }
    // Closing a socket bound to a path leaves its file in place, so a file that merely exists must
    // not count as an answer.
    EXPECT_FALSE(WaylandAnswers(socket.string())) << "its server has gone";
}

TEST_F(DesktopDisplayTest, TheWindowThatCannotBeOpenedNamesTheDisplaysThatDoNotAnswer) {
    std::filesystem::path socket = device_.Directory() / "wayland-3";
    Listener wayland = Listener::OnSocket(socket.string(), false);
    ASSERT_TRUE(wayland.Listening());
    Listener tcp = Listener::OnTcp(100);
    ASSERT_TRUE(tcp.Listening());
    Listener refusing = Listener::OnTcp(100, false);
    ASSERT_GE(refusing.Number(), 0);
    std::string answering = "127.0.0.1:" + std::to_string(tcp.Number());
    std::string silent = "127.0.0.1:" + std::to_string(refusing.Number());
    ASSERT_FALSE(XServerAnswers(silent));
    const std::string missing = (device_.Directory() / "wayland-4").string();

    struct Case {
        const char* wayland;
        const char* x;
        const char* driver;
        std::string said;
        const char* runtimeFolder = "/run/user/no-such";
    } cases[] = {
        {nullptr, silent.c_str(), nullptr,
         "no desktop window: nothing answers at DISPLAY=" + silent},
        {missing.c_str(), silent.c_str(), nullptr,
         "no desktop window: nothing answers at WAYLAND_DISPLAY=" + missing +
             " or DISPLAY=" + silent},
        // One that answers failed for a reason of its own, which is said.
        {nullptr, answering.c_str(), nullptr,
         "no desktop window at DISPLAY=" + answering + " (the library's reason)"},
        {socket.c_str(), silent.c_str(), nullptr,
         "no desktop window at WAYLAND_DISPLAY=" + socket.string() + " (the library's reason)"},
        {nullptr, silent.c_str(), "dummy",
         "no desktop window through SDL_VIDEODRIVER=dummy (the library's reason)"},
        {nullptr, nullptr, nullptr, "no desktop window (the library's reason)"},
        // A socket by name alone is looked for in the runtime folder.
        {"wayland-5", nullptr, nullptr,
         "no desktop window: nothing answers at WAYLAND_DISPLAY=wayland-5", "/run/user/no-such"},
        {"wayland-5", nullptr, nullptr,
         "no desktop window: nothing answers at WAYLAND_DISPLAY=wayland-5 (no XDG_RUNTIME_DIR to "
         "find its socket in)",
         nullptr},
        {missing.c_str(), nullptr, nullptr,
         "no desktop window: nothing answers at WAYLAND_DISPLAY=" + missing, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        Environment environment;
        environment.Set("WAYLAND_DISPLAY", c.wayland);
        environment.Set("DISPLAY", c.x);
        environment.Set("SDL_VIDEODRIVER", c.driver);
        environment.Set("XDG_RUNTIME_DIR", c.runtimeFolder);
        EXPECT_EQ(WhyNoDesktopWindow("the library's reason"), c.said);
    }
}

} // namespace
