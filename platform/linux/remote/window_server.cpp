#include "remote/window_server.h"

#include "base/stderr_line.h"
#include "base/emergency_exit.h"
#include "base/unix_socket.h"
#include "remote/request_reactor.h"
#include "remote/window_sockets.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace handheld::remote {

namespace {

struct ServerState {
    std::mutex lock;
    std::shared_ptr<const Handler> handler;
    std::shared_ptr<const MayBlock> mayBlock;
    // The process that started its server, and the one whose socket is
    // socketPath (0 when starting failed). A child forked from a serving
    // process inherits this record but none of its threads, so it serves only
    // once it starts a server of its own.
    pid_t startedBy = 0;
    std::atomic<pid_t> servingPid{0};
    // Set before servingPid; kept as plain bytes for the emergency-exit hook.
    char socketPath[sizeof(sockaddr_un::sun_path)] = {};
    ino_t socketInode = 0;
    bool exitHookInstalled = false;
    // The running server; it lives as long as the process, its threads too.
    std::atomic<detail::RequestReactor*> reactor{nullptr};
};

ServerState& State() {
    static ServerState* state = new ServerState; // used by threads still running at exit
    return *state;
}

Reply Failure(std::string why) {
    return Reply{1, std::move(why)};
}

Reply Answer(const Request& request) {
    std::optional<Reply> answer = AnswerOwnRequest(request);
    return answer ? std::move(*answer) : Failure("this process serves no windows");
}

bool RequestMayBlock(const Request& request) {
    std::shared_ptr<const MayBlock> mayBlock;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        mayBlock = State().mayBlock;
    }
    if (!mayBlock || !*mayBlock)
        return true;
    try {
        return (*mayBlock)(request);
    } catch (...) {
        return true; // then a worker answers it, as any that may block
    }
}

// A request can end the program (a tap on Exit): its reply is let out
// before the process goes, for a little while.
void LetRepliesOut(ServerState& state) {
    if (detail::RequestReactor* reactor = state.reactor.load())
        reactor->WaitUntilAnswered(std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

// Only our own socket, and not a forked child's copy of its parent's
// server: after our end the pid may serve a new process. Safe in a signal
// handler, for a process that must end at once.
void RemoveOwnSocket() {
    ServerState& state = State();
    if (state.servingPid.load(std::memory_order_acquire) != getpid())
        return;
    struct stat status;
    if (lstat(state.socketPath, &status) == 0 && status.st_ino == state.socketInode)
        unlink(state.socketPath);
}

void RemoveSocketAtExit() {
    if (State().servingPid.load(std::memory_order_acquire) != getpid())
        return;
    LetRepliesOut(State());
    RemoveOwnSocket();
}

// Sets up the listening socket and the server on it; the reason on failure.
std::optional<std::string> Listen(ServerState& state) {
    std::filesystem::path folder;
    try {
        folder = WindowsFolder();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    std::filesystem::path path = SocketPathOf(folder, getpid());
    sockaddr_un address;
    if (!UnixAddressOf(path, address))
        return "the socket path " + path.string() + " is too long";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return std::string("cannot create a socket: ") + std::strerror(errno);
    // A socket of our pid belongs to a process that is gone (ours never had
    // one before), so it is ours to replace.
    unlink(path.c_str());
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(listener, SOMAXCONN) != 0) {
        std::string why = "cannot listen on " + path.string() + ": " + std::strerror(errno);
        close(listener);
        return why;
    }
    std::memcpy(state.socketPath, address.sun_path, sizeof state.socketPath);
    struct stat status;
    state.socketInode = lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    // Kept for the process's life: its threads may run on until the end.
    auto* reactor = new detail::RequestReactor(listener, Answer, RequestMayBlock);
    try {
        reactor->Start();
    } catch (const std::exception& error) {
        delete reactor; // none of its threads is running
        unlink(path.c_str());
        close(listener);
        return std::string("cannot start the server: ") + error.what();
    }
    state.reactor.store(reactor);
    return std::nullopt;
}

} // namespace

void SetRequestHandler(Handler handler, MayBlock mayBlock) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    auto sharedMayBlock = std::make_shared<const MayBlock>(std::move(mayBlock));
    std::lock_guard<std::mutex> guard(State().lock);
    State().handler = std::move(shared);
    State().mayBlock = std::move(sharedMayBlock);
}

std::optional<Reply> AnswerOwnRequest(const Request& request) {
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        handler = State().handler;
    }
    if (!handler || !*handler)
        return std::nullopt;
    try {
        return (*handler)(request);
    } catch (const std::exception& error) {
        return Failure(error.what());
    } catch (...) {
        return Failure("the request's handler failed");
    }
}

void StartWindowServer() {
    ServerState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Once per process, even when it failed: a process that cannot serve says
    // so once, not at every new window.
    if (state.startedBy == getpid())
        return;
    state.startedBy = getpid();
    state.servingPid.store(0, std::memory_order_release);
    if (std::optional<std::string> why = Listen(state)) {
        SayLine("other processes cannot reach this one's windows: %s", why->c_str());
        return;
    }
    state.servingPid.store(getpid(), std::memory_order_release);
    // The socket appeared before it listened: a watcher that looked in
    // between found nobody there, so it is told to look again.
    AnnounceWindowsChanged();
    if (!state.exitHookInstalled)
        state.exitHookInstalled =
            std::atexit(RemoveSocketAtExit) == 0 && AddEmergencyExitHook(RemoveOwnSocket);
}

void AnnounceWindowsChanged() {
    ServerState& state = State();
    if (state.servingPid.load(std::memory_order_acquire) == getpid())
        utimensat(AT_FDCWD, state.socketPath, nullptr, AT_SYMLINK_NOFOLLOW);
}

} // namespace handheld::remote
