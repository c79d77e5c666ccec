/*
 * Finds out why a desktop window could not be opened, by trying the display servers that the
 * environment names. WhyNoDesktopWindow hands the display variables to WaylandAnswers and
 * XServerAnswers, sorts the names by whether something answered, and builds one line of text from
 * them. An X display string is first split by XServerOf into a socket path or a host. A probe only
 * connects and closes again, sending no data, and blocks the caller meanwhile.
 */
#include "display/desktop_display.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace handheld::display {

namespace {

// How long a host on the network is given to take the connection: the
// window has already failed, and only its reason is wanted.
constexpr int kConnectWithinMs = 1000;

bool AllDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A socket of this machine, by path or, with `abstract`, by name in the
// abstract namespace, where an X server listens first.
bool LocalSocketAnswers(const std::string& path, bool abstract) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    size_t at = abstract ? 1 : 0;
    // Leaves room for one zero byte: the leading one that marks an abstract name, or the one that
    // ends a path.
    if (at + path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + at, path.data(), path.size());
    // Every byte counted here belongs to an abstract name, so passing the whole structure's size
    // would look for another name, padded with zeros.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() +
                                              (abstract ? 0 : 1));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int connected;
    do
        connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    while (connected != 0 && errno == EINTR);
    close(fd);
    return connected == 0;
}

bool ConnectsWithin(const addrinfo& to, int timeoutMs) {
    int fd = socket(to.ai_family, to.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, to.ai_protocol);
    if (fd < 0)
        return false;
    bool connected = connect(fd, to.ai_addr, to.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd writable = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // A refused connection also ends the poll, so SO_ERROR has to tell success from failure.
        connected = poll(&writable, 1, timeoutMs) == 1 &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(fd);
    return connected;
}

bool HostAnswers(const std::string& host, int port) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool answers = false;
    // Each address gets the full wait in turn: a host with two silent addresses takes about two
    // seconds, besides the name lookup.
    for (addrinfo* address = found; address && !answers; address = address->ai_next)
        answers = ConnectsWithin(*address, kConnectWithinMs);
    freeaddrinfo(found);
    return answers;
}

// A variable set to nothing counts as unset. The result points into the environment and is not the
// caller's to free.
const char* Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " or ") + name;
    return text;
}

} // namespace

std::optional<XServerAddress> XServerOf(const std::string& display) {
    // The last colon, since an IPv6 host has its own: "[::1]:0" splits into "[::1]" and "0".
    size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string number = display.substr(colon + 1);
    // Drops the screen: "10.0" becomes "10"; without a dot the whole text stays.
    number = number.substr(0, number.find('.'));
    // At most five digits, so atoi cannot overflow.
    if (!AllDigits(number) || number.size() > 5)
        return std::nullopt;
    XServerAddress server;
    server.number = std::atoi(number.c_str());
    std::string host = display.substr(0, colon);
    // Tested before the protocol is split off, which would otherwise cut the path at its first
    // slash.
    if (!host.empty() && host.front() == '/') {
        server.socket = host; // the path of a socket that stands for the display
        return server;
    }
    std::string protocol;
    if (size_t slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if (!host.empty() && host.back() == ':')
        return std::nullopt; // host::number, a DECnet display
    // getaddrinfo takes an IPv6 address without its brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    bool tcp = protocol == "tcp" || protocol == "inet" || protocol == "inet6";
    // ":0" and "unix:0" both give /tmp/.X11-unix/X0, while "tcp/:0" goes on to localhost.
    if (!tcp && (host.empty() || host == "unix" || protocol == "unix" || protocol == "local")) {
        server.socket = "/tmp/.X11-unix/X" + std::to_string(server.number);
        return server;
    }
    server.local = false;
    server.host = host.empty() ? "localhost" : host;
    return server;
}

bool XServerAnswers(const std::string& display) {
    std::optional<XServerAddress> server = XServerOf(display);
    if (!server)
        return false;
    // X displays listen on TCP from port 6000 up: "localhost:10.0" is tried at 6010.
    if (!server->local)
        return HostAnswers(server->host, 6000 + server->number);
    return LocalSocketAnswers(server->socket, true) || LocalSocketAnswers(server->socket, false);
}

bool WaylandAnswers(const std::string& name) {
    if (name.empty())
        return false;
    if (name.front() == '/')
        return LocalSocketAnswers(name, false);
    const char* folder = Named("XDG_RUNTIME_DIR");
    return folder && LocalSocketAnswers(std::string(folder) + "/" + name, false);
}

std::string WhyNoDesktopWindow(const std::string& libraryError) {
    // With a driver chosen by name, the display variables are not probed.
    if (const char* driver = Named("SDL_VIDEODRIVER"))
        return "no desktop window through SDL_VIDEODRIVER=" + std::string(driver) + " (" +
               libraryError + ")";
    std::vector<std::string> answering, silent;
    if (const char* wayland = Named("WAYLAND_DISPLAY")) {
        bool unfindable = *wayland != '/' && !Named("XDG_RUNTIME_DIR");
        (WaylandAnswers(wayland) ? answering : silent)
            .push_back("WAYLAND_DISPLAY=" + std::string(wayland) +
                       (unfindable ? " (no XDG_RUNTIME_DIR to find its socket in)" : ""));
    }
    if (const char* x = Named("DISPLAY"))
        (XServerAnswers(x) ? answering : silent).push_back("DISPLAY=" + std::string(x));
    // Once any server answers, the silent ones go unmentioned and the library's error is given as
    // the reason.
    if (!answering.empty())
        return "no desktop window at " + Joined(answering) + " (" + libraryError + ")";
    if (!silent.empty())
        return "no desktop window: nothing answers at " + Joined(silent);
    return "no desktop window (" + libraryError + ")";
}

} // namespace handheld::display
