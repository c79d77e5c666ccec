#include "spy_listener.h"

#include "remote/window_client.h"

#include "base/device_directory.h"
#include "base/process_id.h"
#include "base/unix_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace handheld::tool {

namespace {

namespace fs = std::filesystem;

// Room for the longest line a process writes: a message's words are short,
// a title or a text at most a request frame's.
constexpr std::size_t kLongestLine = 1 << 16;

std::runtime_error Failure(const std::string& what, const fs::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// A spy killed before it could take its files away leaves them: they are
// taken away for it, as window servers' sockets are, once its process is gone.
void ForgetGoneSpies(const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string stem = entry.path().stem().string();
        const std::string pid = stem.substr(0, stem.find('-'));
        if (pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (kill(std::stoi(pid), 0) != 0 && errno == ESRCH)
            unlink(entry.path().c_str());
    }
}

} // namespace

SpyListener::SpyListener(const std::string& title) {
    std::optional<fs::path> device = ExistingDeviceDirectory();
    if (!device)
        throw std::runtime_error("no device at " + LocateDevice().Described());
    const fs::path folder = DeviceFolder("spy");
    ForgetGoneSpies(folder);
    // PID-N: one process may listen for several titles.
    static int listeners = 0;
    const std::string name = std::to_string(CurrentProcessId()) + "-" + std::to_string(++listeners);
    socket_ = folder / (name + ".sock");
    titleFile_ = folder / (name + ".title");
    // What a process of an earlier life of this pid left is not ours to keep.
    unlink(socket_.c_str());
    unlink(titleFile_.c_str());
    DeviceFile file = OpenDeviceFile(titleFile_, O_WRONLY | O_CREAT | O_EXCL);
    if (file.fd < 0)
        throw std::runtime_error(file.why);
    FileDescriptor written(file.fd);
    if (write(written.Get(), title.data(), title.size()) != static_cast<ssize_t>(title.size()))
        throw Failure("cannot write", titleFile_);

    sockaddr_un address;
    if (!UnixAddressOf(socket_, address))
        throw std::runtime_error("the spy's socket " + socket_.string() + " is too long a path");
    listener_.Reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener_.Valid() ||
        bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.Get(), 64) != 0)
        throw Failure("cannot listen on", socket_);
}

SpyListener::~SpyListener() {
    unlink(socket_.c_str());
    unlink(titleFile_.c_str());
}

void SpyListener::AskRunningProcesses(int timeoutMs) {
    for (pid_t pid : remote::WindowProcesses())
        remote::CallWindowProcess(pid, {"spy"}, timeoutMs);
}

void SpyListener::AcceptWaiting() {
    for (;;) {
        FileDescriptor connection(
            accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!connection.Valid())
            return;
        if (PeerIsThisUser(connection.Get()))
            connections_.push_back(std::move(connection));
    }
}

void SpyListener::ReadWaiting(std::vector<std::string>& lines) {
    std::string buffer(kLongestLine, '\0');
    for (auto it = connections_.begin(); it != connections_.end();) {
        bool open = true;
        for (;;) {
            ssize_t got = recv(it->Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got > 0) {
                lines.emplace_back(buffer.data(), static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        it = open ? it + 1 : connections_.erase(it);
    }
}

std::vector<std::string> SpyListener::ReadLines(int timeoutMs) {
    std::vector<std::string> lines;
    AcceptWaiting();
    ReadWaiting(lines);
    if (!lines.empty() || timeoutMs <= 0)
        return lines;
    std::vector<pollfd> watched = {{listener_.Get(), POLLIN, 0}};
    for (const FileDescriptor& connection : connections_)
        watched.push_back({connection.Get(), POLLIN, 0});
    if (poll(watched.data(), watched.size(), timeoutMs) > 0) {
        AcceptWaiting();
        ReadWaiting(lines);
    }
    return lines;
}

} // namespace handheld::tool
