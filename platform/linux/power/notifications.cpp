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

#include "kernel/kernel_object.h"
#include "kernel/msg_queue.h"

#include <pm.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace handheld::power {

namespace {

using kernel::MessageQueueEnd;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Takes broadcasts on $HANDHELD_DIR/power/<pid>.sock while this process has
// a registration: started with the first, stopped with the last.
class Listener {
  public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    pid_t Owner() const { return owner_; }

  private:
    void Run();
    void Serve(int connection);

    pid_t owner_;
    std::filesystem::path path_;
    int socket_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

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
    socket_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        Fail("cannot make a socket");
    unlink(fresh.c_str());
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_, 16) != 0 || rename(fresh.c_str(), path_.c_str()) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        int error = errno;
        unlink(fresh.c_str());
        unlink(path_.c_str());
        close(socket_);
        errno = error;
        Fail("cannot listen on " + path_.string());
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        unlink(path_.c_str());
        close(socket_);
        close(wake_[0]);
        close(wake_[1]);
        throw;
    }
}

Listener::~Listener() {
    // The name goes first, so that nobody finds the socket refusing while
    // the thread ends.
    unlink(path_.c_str());
    char stop = 0;
    while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(socket_);
    close(wake_[0]);
    close(wake_[1]);
}

void Listener::Run() {
    for (;;) {
        pollfd waits[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents)
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Serve(connection);
        close(connection);
    }
}

void Listener::Serve(int connection) {
    if (!PeerIsThisUser(connection))
        return;
    // One broadcaster at a time: one that stalls must not hold the others up.
    detail::LimitExchangeTime(connection, 2);
    std::vector<std::uint8_t> packet(detail::kRequestHeaderBytes + kMaxStateNameLength * 4 + 1);
    ssize_t size = recv(connection, packet.data(), packet.size(), 0);
    detail::Request request;
    if (size <= 0 || !detail::DecodeRequest(packet.data(), static_cast<std::size_t>(size), request))
        return;
    std::uint32_t taken = static_cast<std::uint32_t>(detail::DeliverHere(request));
    send(connection, &taken, sizeof taken, MSG_NOSIGNAL);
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
    Listener* listener = nullptr; // under `lifecycle`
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
        registry.listener = nullptr; // its thread is not in this process; never joined
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.entries.clear();
    }
}

std::uint64_t Register(DWORD mask, std::shared_ptr<MessageQueueEnd> writer) {
    Registry& registry = Registrations();
    std::lock_guard<std::mutex> life(registry.lifecycle);
    ForgetInheritedRegistrations(registry);
    if (!registry.listener)
        registry.listener = new Listener();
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
    Listener* stopping = nullptr;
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
            stopping = registry.listener;
            registry.listener = nullptr;
        }
    }
    delete stopping;
}

// The registration's handle. Closing it, by StopPowerNotifications or
// CloseHandle, ends the registration.
class Registration : public kernel::KernelObject {
  public:
    explicit Registration(std::uint64_t id) : id_(id) {}
    void OnLastHandleClosed() override { Unregister(id_); }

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

std::size_t detail::DeliverHere(const Request& request) {
    const std::vector<BYTE> record = RecordOf(request);
    Registry& registry = Registrations();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::size_t taken = 0;
    for (const Entry& entry : registry.entries) {
        // Never waits: a full queue drops the record, as the device's does.
        if ((entry.mask & request.kind) &&
            kernel::WriteMessage(*entry.writer, record.data(), static_cast<DWORD>(record.size()), 0,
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
    } catch (const std::exception&) {
        // The device's power folder cannot be listened on.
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
