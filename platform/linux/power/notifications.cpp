// RequestPowerNotifications and StopPowerNotifications: this process's
// registrations, and the listener thread that puts broadcasts from any
// process of the device into their queues.
//
// A registration holds a write end of the program's queue of its own, as the
// device's power manager opens its own handle to it. Closing the program's
// queue handle therefore leaves the registration in place until
// StopPowerNotifications: the queue then has no reader, so the records sent
// to it are refused (ERROR_PIPE_NOT_CONNECTED) and not counted as taken,
// unless the queue was made with MSGQUEUE_ALLOW_BROKEN.
#include "power/broadcast_channel.h"
#include "power/power_manager.h"

#include "base/stderr_line.h"
#include "base/unix_socket.h"
#include "base/emergency_exit.h"
#include "kernel/kernel_object.h"
#include "kernel/msg_queue.h"

#include <pm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace handheld::power {

namespace {

using kernel::MessageQueueEnd;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Takes broadcasts on $HANDHELD_DIR/power/<pid>.sock while this process has
// a registration: started with the first, stopped with the last. One thread
// serves every connection at once with poll(), bounded as broadcast_channel.h
// says; delivering never waits (a full queue drops the record), so a
// connection is done with as soon as its request is in.
//
// The thread holds its listener too, so that stopping is not waiting: Stop
// takes the name away and wakes the thread, and whichever of the two lets go
// last closes the sockets. The last registration goes as a program ends, and
// its end should not wait for a thread that only has to close its own.
class Listener {
  public:
    static std::shared_ptr<Listener> Start();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    pid_t Owner() const { return owner_; }
    // No broadcaster finds the socket from now on; the thread ends soon after.
    void Stop();

  private:
    Listener();

    using Clock = std::chrono::steady_clock;
    struct Pending {
        int fd;
        Clock::time_point since;
    };

    void Run();
    void Accept();
    void Serve(int connection, short events);

    std::vector<Pending> pending_; // the thread's own: connections whose request is not in yet
    pid_t owner_;
    std::filesystem::path path_;
    int socket_ = -1;
    int wake_[2] = {-1, -1};
};

// The listening socket's name while there is one, as plain bytes for the
// emergency-exit hook: a process that must end at once takes it away too.
char exitUnlinkPath[sizeof(sockaddr_un::sun_path)];
std::atomic<pid_t> exitUnlinkOwner{0};

void RemoveListenerSocketAtEmergencyExit() {
    if (exitUnlinkOwner.load() == getpid())
        unlink(exitUnlinkPath);
}

Listener::Listener() : owner_(getpid()) {
    path_ = detail::SocketPathOf(PowerFolder(), owner_);
    // Bound under a name of its own and renamed once it listens, so that a
    // broadcaster finding <pid>.sock refusing knows it to be stale.
    std::filesystem::path fresh = path_;
    fresh += ".new";
    sockaddr_un address;
    if (!UnixAddressOf(fresh, address))
        throw std::runtime_error("the device directory's path is too long for a socket: " +
                                 fresh.string());
    socket_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0)
        Fail("cannot make a socket");
    unlink(fresh.c_str());
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_, SOMAXCONN) != 0 || rename(fresh.c_str(), path_.c_str()) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        int error = errno;
        unlink(fresh.c_str());
        unlink(path_.c_str());
        close(socket_);
        errno = error;
        Fail("cannot listen on " + path_.string());
    }
    static const bool hooked = AddEmergencyExitHook(RemoveListenerSocketAtEmergencyExit);
    (void)hooked;
    UnixAddressOf(path_, address);
    std::memcpy(exitUnlinkPath, address.sun_path, sizeof exitUnlinkPath);
    exitUnlinkOwner = owner_;
}

std::shared_ptr<Listener> Listener::Start() {
    std::shared_ptr<Listener> listener(new Listener());
    try {
        std::thread([listener] { listener->Run(); }).detach();
    } catch (const std::system_error&) {
        listener->Stop();
        throw;
    }
    return listener;
}

void Listener::Stop() {
    // The name goes first, so that nobody finds the socket refusing while
    // the thread ends.
    exitUnlinkOwner = 0;
    unlink(path_.c_str());
    char stop = 0;
    while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
}

Listener::~Listener() {
    close(socket_);
    close(wake_[0]);
    close(wake_[1]);
}

int MsUntil(std::chrono::steady_clock::time_point then) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(then - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void Listener::Run() {
    const auto silence = std::chrono::milliseconds(detail::kListenerSilenceMs);
    std::vector<pollfd> waits;
    for (;;) {
        waits = {{wake_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
        int timeout = -1;
        for (const Pending& connection : pending_) {
            waits.push_back({connection.fd, POLLIN, 0});
            int left = MsUntil(connection.since + silence);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR)
            break;
        if (waits[0].revents)
            break;
        std::vector<Pending> still;
        for (std::size_t at = 0; at < pending_.size(); ++at) {
            const Pending& connection = pending_[at];
            if (waits[2 + at].revents) {
                Serve(connection.fd, waits[2 + at].revents);
                close(connection.fd);
            } else if (Clock::now() - connection.since >= silence) {
                close(connection.fd); // a connection that never said anything
            } else {
                still.push_back(connection);
            }
        }
        pending_.swap(still);
        if (waits[1].revents & POLLIN)
            Accept();
    }
    for (const Pending& connection : pending_)
        close(connection.fd);
    pending_.clear();
}

void Listener::Accept() {
    // A round's worth at most, so that the connections already taken get
    // their turn between rounds.
    for (std::size_t taken = 0; taken < detail::kMaxListenerConnections; ++taken) {
        int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // none left (EAGAIN), or out of descriptors for now
        }
        if (!PeerIsThisUser(connection)) {
            close(connection);
            continue;
        }
        // A broadcaster sends its request as it connects: it is most likely there.
        pollfd ready = {connection, POLLIN, 0};
        if (poll(&ready, 1, 0) == 1) {
            Serve(connection, ready.revents);
            close(connection);
            continue;
        }
        if (pending_.size() >= detail::kMaxListenerConnections) {
            close(pending_.front().fd); // the one waiting longest
            pending_.erase(pending_.begin());
        }
        pending_.push_back({connection, Clock::now()});
    }
}

void Listener::Serve(int connection, short events) {
    // A request whose broadcaster has given up waiting (this process was
    // stopped, or busy) is delivered all the same, late: the device's power
    // manager queues a notification for a process that is not running, and
    // the process handles it once it runs. The broadcaster counted it as
    // taking nothing; the reply below then goes nowhere.
    if (!(events & POLLIN))
        return;
    std::vector<std::uint8_t> packet(detail::kRequestHeaderBytes + kMaxStateNameLength * 4 + 1);
    ssize_t size = recv(connection, packet.data(), packet.size(), MSG_DONTWAIT);
    if (size > 0 && detail::IsDrainQuestion(packet.data(), static_cast<std::size_t>(size))) {
        std::vector<bool> queues = NotificationQueuesDrained();
        std::uint32_t drained =
            std::find(queues.begin(), queues.end(), false) == queues.end() ? 1 : 0;
        send(connection, &drained, sizeof drained, MSG_NOSIGNAL | MSG_DONTWAIT);
        return;
    }
    detail::Request request;
    if (size <= 0 || !detail::DecodeRequest(packet.data(), static_cast<std::size_t>(size), request))
        return;
    std::uint32_t taken = static_cast<std::uint32_t>(detail::DeliverHere(request));
    send(connection, &taken, sizeof taken, MSG_NOSIGNAL | MSG_DONTWAIT);
}

struct Entry {
    std::uint64_t id;
    DWORD mask;
    std::shared_ptr<MessageQueueEnd> writer;
};

struct Registry {
    // Held while registering and unregistering, so that the listener starts
    // and stops in step with them; taken before `lock`.
    std::mutex lifecycle;
    // Guards `entries`; the listener's deliveries take only this one, so
    // stopping the listener under `lifecycle` cannot wait on itself.
    std::mutex lock;
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
    std::shared_ptr<Listener> listener; // under `lifecycle`
};

Registry& Registrations() {
    static Registry* registry = new Registry; // the listener may run on at exit
    return *registry;
}

// A child of fork has its parent's memory but not its listener thread: the
// parent's registrations and socket are none of its business. Under
// `lifecycle`.
void ForgetInheritedRegistrations(Registry& registry) {
    if (registry.listener && registry.listener->Owner() != getpid()) {
        // Its thread is not in this process: the thread's hold on it is
        // never let go, and its sockets stay the parent's.
        registry.listener = nullptr;
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.entries.clear();
    }
}

std::uint64_t Register(DWORD mask, std::shared_ptr<MessageQueueEnd> writer) {
    Registry& registry = Registrations();
    std::lock_guard<std::mutex> life(registry.lifecycle);
    ForgetInheritedRegistrations(registry);
    if (!registry.listener)
        registry.listener = Listener::Start();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::uint64_t id = registry.nextId++;
    registry.entries.push_back(Entry{id, mask, std::move(writer)});
    return id;
}

void Unregister(std::uint64_t id) {
    Registry& registry = Registrations();
    std::lock_guard<std::mutex> life(registry.lifecycle);
    ForgetInheritedRegistrations(registry);
    std::shared_ptr<MessageQueueEnd> writer;
    std::shared_ptr<Listener> stopping;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        for (auto entry = registry.entries.begin(); entry != registry.entries.end(); ++entry) {
            if (entry->id == id) {
                writer = std::move(entry->writer);
                registry.entries.erase(entry);
                break;
            }
        }
        if (registry.entries.empty()) {
            stopping = std::move(registry.listener);
        }
    }
    if (stopping)
        stopping->Stop();
}

// The registration's handle. Closing it, by StopPowerNotifications or
// CloseHandle, ends the registration.
class Registration : public kernel::KernelObject {
  public:
    explicit Registration(std::uint64_t id) : id_(id) {}
    void OnLastHandleClosed() override { Unregister(id_); }
    const char* Kind() const override { return "a power notification registration"; }

  private:
    std::uint64_t id_;
};

// The record as it lies in the queue: the three words, the name, its null.
std::vector<BYTE> RecordOf(const detail::Request& request) {
    const std::size_t nameOffset = offsetof(POWER_BROADCAST, SystemPowerState);
    const std::size_t nameBytes = request.state.size() * sizeof(WCHAR);
    std::vector<BYTE> record(nameOffset + nameBytes + sizeof(WCHAR), 0);
    const DWORD words[3] = {request.kind, request.flags, static_cast<DWORD>(nameBytes)};
    static_assert(sizeof words == nameOffset, "POWER_BROADCAST has three words before the name");
    std::memcpy(record.data(), words, sizeof words);
    std::memcpy(record.data() + nameOffset, request.state.data(), nameBytes);
    return record;
}

} // namespace

std::vector<bool> NotificationQueuesDrained() {
    Registry& registry = Registrations();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::vector<bool> drained;
    for (const Entry& entry : registry.entries)
        drained.push_back(kernel::Drained(*entry.writer));
    return drained;
}

std::size_t detail::DeliverHere(const Request& request) {
    Registry& registry = Registrations();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::size_t taken = 0;
    for (const Entry& entry : registry.entries) {
        if (!(entry.mask & request.kind))
            continue;
        const std::vector<BYTE> record = RecordOf(request);
        // Never waits: a full queue drops the record, as the device's does,
        // and so does one whose messages are too small for it.
        if (kernel::WriteMessage(*entry.writer, record.data(), static_cast<DWORD>(record.size()), 0,
                                 0) == ERROR_SUCCESS)
            ++taken;
    }
    return taken;
}

} // namespace handheld::power

using namespace handheld;

HANDLE WINAPI RequestPowerNotifications(HANDLE queue, DWORD flags) {
    std::shared_ptr<kernel::MessageQueueEnd> writer =
        flags ? kernel::OpenMessageQueueEnd(queue, false) : nullptr;
    if (!writer) {
        SetLastError(ERROR_INVALID_PARAMETER); // not a queue, or a mask that asks for nothing
        return NULL;
    }
    std::uint64_t id;
    try {
        id = power::Register(flags, std::move(writer));
    } catch (const std::exception& error) {
        // The device's power folder cannot be listened on, or the listener's
        // thread cannot be started. The program's own answer to the failure
        // is to carry on without (a watcher ends quietly), so the user is
        // told here that resumes will not reach it.
        SayLine("this program gets no power notifications: %s", error.what());
        SetLastError(ERROR_GEN_FAILURE);
        return NULL;
    }
    return kernel::InsertHandle(std::make_shared<power::Registration>(id));
}

DWORD WINAPI StopPowerNotifications(HANDLE notifications) {
    if (!kernel::LookupHandleAs<power::Registration>(notifications))
        return ERROR_INVALID_HANDLE;
    return kernel::RemoveHandle(notifications) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
