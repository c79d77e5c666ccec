#include "remote/window_client.h"

#include "base/unix_socket.h"
#include "remote/framing.h"
#include "remote/window_server.h"
#include "remote/window_sockets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <exception>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace handheld::remote {

namespace {

// The folder a client looks in; nothing when the device cannot be used or
// no process of it has served windows yet. A client makes nothing.
std::optional<std::filesystem::path> UsableWindowsFolder() {
    try {
        return ExistingWindowsFolder();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct stat* StatusOf(const std::filesystem::path& path, struct stat& status) {
    return lstat(path.c_str(), &status) == 0 ? &status : nullptr;
}

std::optional<ino_t> InodeOf(const std::filesystem::path& path) {
    struct stat status;
    if (!StatusOf(path, status))
        return std::nullopt;
    return status.st_ino;
}

// A socket whose process has ended is removed by whoever comes across it. The
// socket must still be the one that refused: a new process with the same pid
// may have just put its own in its place.
void RemoveIfStale(const std::filesystem::path& path, pid_t pid, std::optional<ino_t> refused) {
    // EPERM: the pid now belongs to another user's process, so ours is gone
    // too (the device folder is private to its user).
    if (kill(pid, 0) == 0 || (errno != ESRCH && errno != EPERM))
        return;
    if (refused && InodeOf(path) == refused)
        unlink(path.c_str());
}

enum class Connection {
    Made,
    Busy,    // the server's backlog is full: it lives, but cannot take us yet
    Refused, // nobody listens (and a socket whose process is gone was removed)
    Absent,
};

// One attempt, without blocking.
Connection TryConnect(int fd, const std::filesystem::path& path, pid_t pid) {
    sockaddr_un address;
    if (!UnixAddressOf(path, address))
        return Connection::Absent;
    std::optional<ino_t> inode = InodeOf(path);
    int result;
    do
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Connection::Made;
    if (errno == EAGAIN)
        return Connection::Busy;
    if (errno == ECONNREFUSED) {
        RemoveIfStale(path, pid, inode);
        return Connection::Refused;
    }
    return Connection::Absent;
}

// Whether the server behind a connected socket, or, for one too busy to be
// connected to, its socket file, is this user's: another user's answers are
// not to be trusted, nor their windows listed.
bool ServerIsThisUser(Connection connection, int fd, const std::filesystem::path& path) {
    if (connection == Connection::Made)
        return PeerIsThisUser(fd);
    struct stat status;
    return connection == Connection::Busy && StatusOf(path, status) && status.st_uid == geteuid();
}

// The connections this process keeps to other processes' servers after a
// call, so that calls one after the other (`handheld` lists the windows, then
// drives one) do not each make a new one. Each is used by one call at a time;
// a forked child makes its own.
class KeptConnections {
  public:
    // A kept connection to `server` that its server has not closed; -1 when
    // there is none.
    int Reclaim(pid_t server) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> guard(lock_);
            ForgetParents();
            auto found = std::find_if(kept_.begin(), kept_.end(),
                                      [server](const Kept& kept) { return kept.server == server; });
            if (found == kept_.end())
                return -1;
            fd = found->fd;
            kept_.erase(found);
        }
        // Anything to read between calls is the server closing it.
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 0) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    void Keep(pid_t server, int fd) {
        std::lock_guard<std::mutex> guard(lock_);
        ForgetParents();
        kept_.push_back({server, fd});
        if (kept_.size() > kKept) {
            close(kept_.front().fd);
            kept_.erase(kept_.begin());
        }
    }

  private:
    static constexpr std::size_t kKept = 4;
    struct Kept {
        pid_t server;
        int fd;
    };

    void ForgetParents() {
        if (owner_ == getpid())
            return;
        for (const Kept& kept : kept_)
            close(kept.fd); // the child's copies; the parent's stay open
        kept_.clear();
        owner_ = getpid();
    }

    std::mutex lock_;
    pid_t owner_ = 0;
    std::vector<Kept> kept_; // the one used last at the end
};

KeptConnections& Kept() {
    static auto* kept = new KeptConnections; // used by threads still running at exit
    return *kept;
}

// One request and its reply on a connection. Nothing when they did not
// travel; `begun` says whether any of the reply had come.
std::optional<Reply> Exchange(int fd, const std::string& request, const Deadline& deadline,
                              bool& begun) {
    begun = false;
    if (WriteFrame(fd, request, kMaxRequestPayload, deadline) != FrameResult::Done)
        return std::nullopt;
    std::string payload;
    if (ReadFrame(fd, payload, kMaxReplyPayload, deadline, &begun) != FrameResult::Done)
        return std::nullopt;
    return DecodeReply(payload);
}

// A new connection to the server of `pid`, checked to be this user's; -1
// when there is none in time.
int Connect(pid_t pid, const Deadline& deadline) {
    std::optional<std::filesystem::path> folder = UsableWindowsFolder();
    if (!folder)
        return -1;
    std::filesystem::path path = SocketPathOf(*folder, pid);
    Socket connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (connection.fd < 0)
        return -1;
    Connection made;
    while ((made = TryConnect(connection.fd, path, pid)) == Connection::Busy && !deadline.Passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (made != Connection::Made || !ServerIsThisUser(made, connection.fd, path))
        return -1;
    int fd = connection.fd;
    connection.fd = -1;
    return fd;
}

} // namespace

std::vector<pid_t> WindowProcesses() {
    std::vector<pid_t> live;
    std::optional<std::filesystem::path> folder = UsableWindowsFolder();
    DIR* listing = folder ? opendir(folder->c_str()) : nullptr;
    if (!listing)
        return live;
    std::vector<pid_t> named;
    while (dirent* entry = readdir(listing))
        if (std::optional<pid_t> pid = PidOfSocketName(entry->d_name))
            named.push_back(*pid);
    closedir(listing);
    std::sort(named.begin(), named.end());
    for (pid_t pid : named) {
        // A server that listens takes the connection. It is kept for the
        // requests that follow; one that is never used is dropped by the
        // server once silent too long, or goes with this process.
        Socket probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (probe.fd < 0)
            break;
        std::filesystem::path path = SocketPathOf(*folder, pid);
        if (!ServerIsThisUser(TryConnect(probe.fd, path, pid), probe.fd, path))
            continue;
        live.push_back(pid);
        // A process is listed to be asked something: the probe carries it.
        if (pid != getpid()) {
            Kept().Keep(pid, probe.fd);
            probe.fd = -1;
        }
    }
    return live;
}

std::optional<Reply> CallWindowProcess(pid_t pid, const Request& request, int timeoutMs) {
    if (EncodedRequestSize(request) > kMaxRequestPayload)
        return Reply{1, "the request is larger than " + SizeText(kMaxRequestBytes)};
    if (pid == getpid())
        return AnswerOwnRequest(request);
    if (pid <= 0)
        return std::nullopt;
    const Deadline deadline = Deadline::After(timeoutMs);
    const std::string encoded = EncodeRequest(request);
    bool begun = false;
    // A kept connection the server closed before it took the request (it
    // was silent too long) is no answer: the request goes again on a new
    // one. A whole request is always answered, so it is never done twice.
    for (bool kept : {true, false}) {
        Socket connection(kept ? Kept().Reclaim(pid) : Connect(pid, deadline));
        if (connection.fd < 0)
            continue;
        std::optional<Reply> reply = Exchange(connection.fd, encoded, deadline, begun);
        if (reply) {
            Kept().Keep(pid, connection.fd);
            connection.fd = -1;
            return reply;
        }
        if (begun || deadline.Passed())
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace handheld::remote
