#include "remote/request_loop.h"

#include "base/stderr_line.h"
#include "base/thread_beside.h"
#include "base/unix_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace handheld::gwes::remote::detail {

namespace {

// Enough for a handler that waits on its window's thread while another asks
// something of a second process; a fixed number, whatever the clients do.
// The pool has one thread more, which is then reading.
constexpr int kHandlers = 4;

// When descriptors run out, accepting waits this long before it tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

// Descriptors the server leaves to the rest of the process, whatever its
// clients do: the program's own files (the registry it saves at exit) must
// not find the process out of descriptors because clients hold connections.
constexpr rlim_t kSpareDescriptors = 16;

// Whether the next descriptor the process is given would be one of its last
// kSpareDescriptors. Descriptors are given lowest first: the one a
// duplicate gets is the one an accept would get.
bool OnlyTheSpareLeft(int anyDescriptor) {
    int next = fcntl(anyDescriptor, F_DUPFD_CLOEXEC, 0);
    if (next < 0)
        return true;
    close(next);
    rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           static_cast<rlim_t>(next) + kSpareDescriptors >= limit.rlim_cur;
}

constexpr auto kSilence = std::chrono::milliseconds(kSilenceMs);

// Whether the client has closed its end altogether (a half-close, the end of
// its request, still waits for the reply).
bool ClientClosed(int connection) {
    pollfd ends = {connection, 0, 0};
    return poll(&ends, 1, 0) == 1 && (ends.revents & POLLHUP);
}

Reply Failure(std::string why) {
    return Reply{1, std::move(why)};
}

// A reply's frame, or a failure's when the reply is too large to go.
FrameWriter ReplyWriter(const Reply& reply) {
    std::string encoded = EncodeReply(reply);
    if (encoded.size() > kMaxReplyPayload)
        encoded = EncodeReply(Failure("the reply is larger than " + SizeText(kMaxReplyBytes)));
    return FrameWriter(encoded, kMaxReplyPayload);
}

// Milliseconds from `now` to `then` for poll(), rounded up; 0 once passed.
int MsUntil(std::chrono::steady_clock::time_point then, std::chrono::steady_clock::time_point now) {
    if (then <= now)
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(then - now).count());
}

int Sooner(int timeout, int other) {
    return timeout < 0 ? other : std::min(timeout, other);
}

} // namespace

RequestLoop::RequestLoop(int listener, Answer answer, AtOnce atOnce)
    : listener_(listener), answer_(std::move(answer)), atOnce_(std::move(atOnce)) {}

void RequestLoop::Start() {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        throw std::runtime_error(std::string("cannot make an eventfd: ") + std::strerror(errno));
    // One thread to begin with, the reader; the others come as requests need
    // them. When not even that one can be started, nothing runs.
    try {
        threads_ = starting_ = 1;
        StartThreadBeside([this] { Serve(); });
    } catch (const std::system_error&) {
        threads_ = starting_ = 0;
        close(std::exchange(wake_, -1));
        throw;
    }
}

// Under the lock: a further thread, when every one there is busy and the
// pool is not full, so that someone reads while this one answers. One that
// cannot be started is done without: the reading waits for the answer. A
// thread still starting counts as idle, or a request read before it is
// under way would start another.
void RequestLoop::GrowIfAllBusy(std::unique_lock<std::mutex>& guard) {
    if (idle_threads_ + starting_ > 0 || threads_ >= kHandlers + 1)
        return;
    ++threads_;
    ++starting_;
    guard.unlock();
    bool started = true;
    try {
        StartThreadBeside([this] { Serve(); });
    } catch (const std::system_error&) {
        started = false;
    }
    guard.lock();
    if (!started) {
        --threads_;
        --starting_;
    }
}

void RequestLoop::Serve() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        --starting_;
    }
    for (;;) {
        std::unique_lock<std::mutex> guard(lock_);
        // A request waiting for a handler first; else the reading, when
        // nobody has it.
        ++idle_threads_;
        idle_.wait(guard, [this] { return (!jobs_.empty() && handling_ < kHandlers) || !led_; });
        --idle_threads_;
        std::optional<Job> job;
        if (!jobs_.empty() && handling_ < kHandlers) {
            job.emplace(std::move(jobs_.front()));
            jobs_.pop_front();
            if (!led_) {
                GrowIfAllBusy(guard);
                idle_.notify_one(); // somebody else reads meanwhile
            }
        } else {
            led_ = true;
            guard.unlock();
            std::optional<Job> mine;
            while (!Lead(mine)) {
            }
            if (atOnce_(mine->request)) {
                // Still the leader: the reading waits for this answer rather
                // than wake another thread to take it over meanwhile. A thread
                // to stand by is started only now, the answer out.
                guard.lock();
                ++handling_;
                guard.unlock();
                Handle(std::move(*mine));
                guard.lock();
                --handling_;
                led_ = false;
                GrowIfAllBusy(guard);
                continue;
            }
            guard.lock();
            led_ = false;
            job = std::move(mine);
            // The next reader (or a handler for a request read meanwhile,
            // which passes the reading on in turn).
            GrowIfAllBusy(guard);
            idle_.notify_one();
        }
        ++handling_;
        guard.unlock();
        Handle(std::move(*job));
        guard.lock();
        --handling_;
        if (!jobs_.empty())
            idle_.notify_one();
    }
}

void RequestLoop::Handle(Job job) {
    Finished finished{job.id, ReplyWriter(answer_(job.request)), false};
    // The socket has room for most replies whole: then the client has its
    // answer before the leader hears of it.
    FrameResult written = finished.rest->WriteSome(job.fd);
    if (written != FrameResult::Pending) {
        finished.rest.reset();
        finished.broken = written != FrameResult::Done;
        ReplyOut();
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_.push_back(std::move(finished));
    }
    const std::uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One round of reading: waits for what is ready and goes through it. True,
// with the request in `mine`, when a request was read that this thread is
// to answer, handing the reading over; the other requests read wait in the
// queue.
bool RequestLoop::Lead(std::optional<Job>& mine) {
    std::vector<pollfd> waits;
    std::vector<std::uint64_t> ids; // the connection of each entry after the first ones
    Clock::time_point now = Clock::now();
    waits.push_back({wake_, POLLIN, 0});
    int timeout = -1;
    bool accepting = false;
    if (!acceptStopped_) {
        if (now < acceptPausedUntil_)
            timeout = MsUntil(acceptPausedUntil_, now);
        else if (connections_.size() < kMaxConnections || AnyReading())
            accepting = true;
    }
    if (accepting)
        waits.push_back({listener_, POLLIN, 0});
    const std::size_t first = waits.size();
    for (const auto& [id, connection] : connections_) {
        if (connection.phase == Phase::Handling)
            continue; // nothing to read or write until its reply is ready
        short events = connection.phase == Phase::Reading ? POLLIN : POLLOUT;
        waits.push_back({connection.fd, events, 0});
        ids.push_back(id);
        timeout = Sooner(timeout, MsUntil(connection.heard + kSilence, now));
    }
    int ready = poll(waits.data(), waits.size(), timeout);
    if (ready < 0 && errno != EINTR) {
        // Out of memory for the poll set, say: try again in a while.
        std::this_thread::sleep_for(kAcceptPause);
        return false;
    }
    if (ready > 0) {
        for (std::size_t at = first; at < waits.size(); ++at) {
            if (!waits[at].revents)
                continue;
            auto found = connections_.find(ids[at - first]);
            if (found == connections_.end())
                continue;
            if (found->second.phase == Phase::Reading)
                Read(found->first);
            else if (found->second.phase == Phase::Writing)
                Write(found->first);
        }
        if (waits[0].revents)
            TakeFinished();
        if (accepting && waits[1].revents)
            Accept();
    }
    DropSilent(Clock::now());
    std::lock_guard<std::mutex> guard(lock_);
    if (jobs_.empty() || handling_ >= kHandlers)
        return false;
    mine.emplace(std::move(jobs_.front()));
    jobs_.pop_front();
    return true;
}

bool RequestLoop::AnyReading() const {
    for (const auto& entry : connections_)
        if (entry.second.phase == Phase::Reading)
            return true;
    return false;
}

// A connection still sending its request that has been silent longest gives
// its place up to a new one, so that clients holding connections open and
// saying nothing cannot keep the others out.
void RequestLoop::PushOutSilentest() {
    auto silentest = connections_.end();
    for (auto entry = connections_.begin(); entry != connections_.end(); ++entry)
        if (entry->second.phase == Phase::Reading &&
            (silentest == connections_.end() || entry->second.heard < silentest->second.heard))
            silentest = entry;
    if (silentest != connections_.end())
        Close(silentest->first);
}

void RequestLoop::Accept() {
    // A round's worth at most, so that the connections already taken get
    // their turn between rounds.
    for (std::size_t taken = 0; taken < kMaxConnections; ++taken) {
        if (connections_.size() >= kMaxConnections && !AnyReading())
            return; // every place is a request being answered: the rest wait in the backlog
        if (OnlyTheSpareLeft(listener_)) {
            // The connections never hold the spare: a new one is taken only
            // in place of a silent one, else it waits in the backlog.
            if (!AnyReading()) {
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
                return;
            }
            PushOutSilentest();
        }
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for now: the pending clients wait, or time out.
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
                return;
            }
            SayLine("the window server stopped taking requests: %s", std::strerror(errno));
            acceptStopped_ = true;
            return;
        }
        // Window messages are for the device's own user; anyone else gets the
        // connection closed without a word.
        if (!PeerIsThisUser(fd)) {
            close(fd);
            continue;
        }
        if (connections_.size() >= kMaxConnections)
            PushOutSilentest();
        std::uint64_t id = nextId_++;
        Connection& connection = connections_[id];
        connection.fd = fd;
        connection.heard = Clock::now();
        // A client writes its request as it connects: it is most likely there.
        Read(id);
    }
}

void RequestLoop::Read(std::uint64_t id) {
    Connection& connection = connections_.at(id);
    switch (connection.reader.ReadSome(connection.fd)) {
    case FrameResult::Pending:
        connection.heard = Clock::now();
        return;
    case FrameResult::Done:
        // A client that closed its end after its whole request gave up
        // waiting, while this process was stopped or busy, and was told that
        // it does not answer: what it asked is not done now for nobody.
        if (ClientClosed(connection.fd)) {
            Close(id);
            return;
        }
        if (std::optional<Request> request = DecodeRequest(connection.reader.Payload())) {
            connection.phase = Phase::Handling;
            connection.keep = true;
            connection.reader = FrameReader(0); // its bytes are not needed any more
            ++unanswered_;
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back({id, connection.fd, std::move(*request)});
        } else {
            StartReply(id, Failure("the request is malformed"));
        }
        return;
    case FrameResult::TooLarge:
        StartReply(id, Failure("the request is larger than " + SizeText(kMaxRequestBytes)));
        return;
    default:
        Close(id); // a probe, or a client that gave up: nobody to answer
        return;
    }
}

void RequestLoop::StartReply(std::uint64_t id, const Reply& reply) {
    if (connections_.at(id).phase == Phase::Reading)
        ++unanswered_;
    GoOnWriting(id, ReplyWriter(reply));
}

void RequestLoop::GoOnWriting(std::uint64_t id, FrameWriter writer) {
    Connection& connection = connections_.at(id);
    connection.phase = Phase::Writing;
    connection.writer.emplace(std::move(writer));
    connection.heard = Clock::now();
    Write(id);
}

void RequestLoop::Write(std::uint64_t id) {
    Connection& connection = connections_.at(id);
    FrameResult written = connection.writer->WriteSome(connection.fd);
    if (written == FrameResult::Pending) {
        connection.heard = Clock::now();
        return;
    }
    ReplyOut();
    if (written == FrameResult::Done && connection.keep)
        AwaitNextRequest(id);
    else
        Close(id); // the client is gone, or the stream it sent cannot go on
}

void RequestLoop::ReplyOut() {
    if (--unanswered_ == 0) {
        std::lock_guard<std::mutex> guard(lock_);
        answered_.notify_all();
    }
}

bool RequestLoop::WaitUntilAnswered(Clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    return answered_.wait_until(guard, deadline, [this] { return unanswered_.load() == 0; });
}

void RequestLoop::AwaitNextRequest(std::uint64_t id) {
    Connection& connection = connections_.at(id);
    connection.phase = Phase::Reading;
    connection.keep = false;
    connection.reader = FrameReader(kMaxRequestPayload);
    connection.writer.reset();
    connection.heard = Clock::now();
    // A client may send its next request at once.
    Read(id);
}

void RequestLoop::Close(std::uint64_t id) {
    auto found = connections_.find(id);
    close(found->second.fd);
    connections_.erase(found);
}

void RequestLoop::TakeFinished() {
    std::uint64_t count;
    while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::vector<Finished> finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished.swap(finished_);
    }
    for (Finished& reply : finished) {
        if (reply.rest)
            GoOnWriting(reply.id, std::move(*reply.rest));
        else if (!reply.broken)
            AwaitNextRequest(reply.id);
        else
            Close(reply.id); // the client is gone
    }
}

void RequestLoop::DropSilent(Clock::time_point now) {
    std::vector<std::uint64_t> silent;
    for (const auto& [id, connection] : connections_)
        if (connection.phase != Phase::Handling && now - connection.heard >= kSilence)
            silent.push_back(id);
    for (std::uint64_t id : silent) {
        if (connections_.at(id).phase == Phase::Writing)
            ReplyOut(); // given up on: it will not go out
        Close(id);
    }
}

} // namespace handheld::gwes::remote::detail
