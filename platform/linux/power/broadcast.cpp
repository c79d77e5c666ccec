// The sending side of power broadcasts: every process socket in the device's
// power folder gets the request, all at once, and the broadcaster waits, up
// to one deadline for them all, for each one's count of queues that took the
// record.
#include "power/broadcast_channel.h"
#include "power/power_manager.h"

#include "base/device_directory.h"
#include "base/unix_socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace handheld::power {

namespace detail {

namespace {

void PutWord(std::vector<std::uint8_t>& packet, std::uint32_t word) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&word);
    packet.insert(packet.end(), bytes, bytes + sizeof word);
}

std::uint32_t WordAt(const std::uint8_t* packet, std::size_t index) {
    std::uint32_t word;
    std::memcpy(&word, packet + index * sizeof word, sizeof word);
    return word;
}

} // namespace

std::vector<std::uint8_t> EncodeRequest(const Request& request) {
    std::vector<std::uint8_t> packet;
    PutWord(packet, kRequestMagic);
    PutWord(packet, request.kind);
    PutWord(packet, request.flags);
    PutWord(packet, static_cast<std::uint32_t>(request.state.size()));
    for (wchar_t c : request.state)
        PutWord(packet, static_cast<std::uint32_t>(c));
    return packet;
}

bool DecodeRequest(const std::uint8_t* packet, std::size_t size, Request& request) {
    if (size < kRequestHeaderBytes || WordAt(packet, 0) != kRequestMagic)
        return false;
    std::uint32_t length = WordAt(packet, 3);
    if (length > kMaxStateNameLength || size != kRequestHeaderBytes + length * 4)
        return false;
    request.kind = WordAt(packet, 1);
    request.flags = WordAt(packet, 2);
    request.state.clear();
    for (std::uint32_t i = 0; i < length; ++i)
        request.state.push_back(static_cast<wchar_t>(WordAt(packet, 4 + i)));
    return true;
}

std::vector<std::uint8_t> EncodeDrainQuestion() {
    std::vector<std::uint8_t> packet;
    PutWord(packet, kDrainQuestionMagic);
    return packet;
}

bool IsDrainQuestion(const std::uint8_t* packet, std::size_t size) {
    return size == sizeof kDrainQuestionMagic && WordAt(packet, 0) == kDrainQuestionMagic;
}

std::filesystem::path SocketPathOf(const std::filesystem::path& folder, pid_t pid) {
    return folder / (std::to_string(pid) + kSocketSuffix);
}

} // namespace detail

namespace {

using namespace detail;

// While a process's backlog is full, its connection is tried again this often.
constexpr int kRetryConnectMs = 5;

// A process still at work on its records is asked again this often.
constexpr int kDrainPollMs = 1;

// The exchange with one process.
struct Exchange {
    enum class Step { Connecting, Sending, Waiting, Over };
    std::filesystem::path path;
    sockaddr_un address;
    Socket connection;
    Step step = Step::Connecting;
    bool replied = false;
    std::uint32_t reply = 0;

    Exchange(std::filesystem::path socketPath, const sockaddr_un& to)
        : path(std::move(socketPath)), address(to),
          connection(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        if (connection.fd < 0)
            throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    }
};

void Connect(Exchange& exchange) {
    int fd = exchange.connection.fd;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&exchange.address),
                sizeof exchange.address) == 0) {
        // Broadcasts are for the device's own user's processes only.
        exchange.step = PeerIsThisUser(fd) ? Exchange::Step::Sending : Exchange::Step::Over;
    } else if (errno == ECONNREFUSED) {
        // A listener's socket takes its name only once it listens and loses
        // it before it closes, so a socket that refuses is one whose process
        // died without tidying up.
        unlink(exchange.path.c_str());
        exchange.step = Exchange::Step::Over;
    } else if (errno != EAGAIN && errno != EINTR) {
        exchange.step = Exchange::Step::Over; // EAGAIN: its backlog is full; try again
    }
}

void Send(Exchange& exchange, const std::vector<std::uint8_t>& packet) {
    ssize_t sent = send(exchange.connection.fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(packet.size()))
        exchange.step = Exchange::Step::Waiting;
    else if (sent >= 0 || (errno != EAGAIN && errno != EINTR))
        exchange.step = Exchange::Step::Over;
}

// Takes the process's one-word reply once it is in.
void Receive(Exchange& exchange) {
    std::uint32_t word = 0;
    ssize_t got = recv(exchange.connection.fd, &word, sizeof word, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    exchange.step = Exchange::Step::Over;
    if (got == static_cast<ssize_t>(sizeof word)) {
        exchange.replied = true;
        exchange.reply = word;
    }
}

// One reply from a process's socket.
struct Answer {
    std::filesystem::path path;
    std::uint32_t word;
};

// Sends `packet` to every process behind `paths` at once; the replies that
// came in by `deadline`.
std::vector<Answer> SendToAll(const std::vector<std::filesystem::path>& paths,
                              const std::vector<std::uint8_t>& packet,
                              std::chrono::steady_clock::time_point deadline) {
    std::vector<std::unique_ptr<Exchange>> exchanges;
    for (const std::filesystem::path& path : paths) {
        sockaddr_un address;
        if (UnixAddressOf(path, address))
            exchanges.push_back(std::make_unique<Exchange>(path, address));
    }
    std::vector<pollfd> waits;
    std::vector<Exchange*> waiting;
    for (;;) {
        bool connecting = false;
        waits.clear();
        waiting.clear();
        for (auto& exchange : exchanges) {
            if (exchange->step == Exchange::Step::Connecting)
                Connect(*exchange);
            if (exchange->step == Exchange::Step::Sending)
                Send(*exchange, packet);
            if (exchange->step == Exchange::Step::Connecting) {
                connecting = true;
            } else if (exchange->step != Exchange::Step::Over) {
                short events = exchange->step == Exchange::Step::Sending ? POLLOUT : POLLIN;
                waits.push_back({exchange->connection.fd, events, 0});
                waiting.push_back(exchange.get());
            }
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if ((waits.empty() && !connecting) || left.count() <= 0)
            break;
        int timeout = static_cast<int>(left.count());
        if (connecting)
            timeout = std::min(timeout, kRetryConnectMs);
        if (poll(waits.data(), waits.size(), timeout) <= 0)
            continue; // time to try the connections again, or an interruption
        for (std::size_t at = 0; at < waits.size(); ++at)
            if (waits[at].revents && waiting[at]->step == Exchange::Step::Waiting)
                Receive(*waiting[at]);
    }
    std::vector<Answer> answers;
    for (const auto& exchange : exchanges)
        if (exchange->replied)
            answers.push_back({exchange->path, exchange->reply});
    return answers;
}

// "<pid>.sock"'s process.
pid_t ProcessOf(const std::filesystem::path& socket) {
    return static_cast<pid_t>(std::stol(socket.stem().string()));
}

// The sockets of the device's listening processes.
std::vector<std::filesystem::path> ListenerSockets() {
    std::filesystem::path folder = PowerFolder();
    std::vector<std::filesystem::path> sockets;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // "<pid>.sock"; a listener's socket before it listens is
        // "<pid>.sock.new" and is passed over, as is a name that is not a
        // process's.
        const std::filesystem::path& path = entry->path();
        if (path.extension() == kSocketSuffix &&
            path.stem().string().find_first_not_of("0123456789") == std::string::npos &&
            !path.stem().empty())
            sockets.push_back(path);
    }
    if (error)
        throw std::runtime_error("cannot list " + folder.string() + ": " + error.message());
    return sockets;
}

} // namespace

std::filesystem::path PowerFolder() {
    // Private to the device's user like the device itself: its sockets put
    // messages into the programs' queues.
    return DeviceFolder("power");
}

Delivery Deliver(DWORD kind, DWORD flags, const std::wstring& state) {
    if (state.size() > kMaxStateNameLength)
        throw std::invalid_argument("the state name is longer than " +
                                    std::to_string(kMaxStateNameLength) + " characters");
    const std::vector<std::uint8_t> packet = EncodeRequest(Request{kind, flags, state});
    Delivery delivery;
    for (const Answer& answer :
         SendToAll(ListenerSockets(), packet,
                   std::chrono::steady_clock::now() + std::chrono::milliseconds(kBroadcastMs))) {
        delivery.taken += answer.word;
        if (answer.word > 0)
            delivery.takers.push_back(ProcessOf(answer.path));
    }
    return delivery;
}

std::size_t Broadcast(DWORD kind, DWORD flags, const std::wstring& state) {
    return Deliver(kind, flags, state).taken;
}

std::vector<pid_t> AwaitHandled(std::vector<pid_t> processes, std::chrono::milliseconds limit) {
    std::sort(processes.begin(), processes.end());
    processes.erase(std::unique(processes.begin(), processes.end()), processes.end());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::vector<std::uint8_t> question = EncodeDrainQuestion();
    const std::filesystem::path folder = PowerFolder();
    for (;;) {
        std::vector<std::filesystem::path> asked;
        for (pid_t process : processes)
            asked.push_back(SocketPathOf(folder, process));
        // A process that ended, or stopped listening, has nothing left to
        // handle: its socket is gone. One that answers "not yet", or does
        // not answer in time (stopped, say), is still busy.
        std::vector<pid_t> busy;
        std::vector<Answer> answers = SendToAll(asked, question, deadline);
        for (std::size_t at = 0; at < processes.size(); ++at) {
            auto answer = std::find_if(answers.begin(), answers.end(),
                                       [&](const Answer& one) { return one.path == asked[at]; });
            std::error_code unseen;
            bool handled = answer != answers.end() ? answer->word == 1
                                                   : !std::filesystem::exists(asked[at], unseen);
            if (!handled)
                busy.push_back(processes[at]);
        }
        processes.swap(busy);
        if (processes.empty() || std::chrono::steady_clock::now() >= deadline)
            return processes;
        // The watcher is at work on the record; it is asked again soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMs));
    }
}

} // namespace handheld::power
