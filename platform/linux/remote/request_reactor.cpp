#include "remote/request_reactor.h"

#include "remote/window_server.h"
#include "base/stderr_line.h"
#include "base/unix_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace handheld::remote::detail {

namespace {

// Enough for two processes whose handlers call each other at once (each then
// has one worker waiting on the other's), with one to spare for a third
// caller; a fixed number, whatever the clients do.
constexpr int kWorkers = 3;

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

// The process's descriptor limit, for the line that says why no client is
// taken; 0 when there is none.
unsigned long long DescriptorLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<unsigned long long>(limit.rlim_cur);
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

RequestReactor::RequestReactor(int listener, Answer answer, MayBlock mayBlock)
    : listener_(listener), answer_(std::move(answer)), mayBlock_(std::move(mayBlock)) {}

void RequestReactor::Start() {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        throw std::runtime_error(std::string("cannot make an eventfd: ") + std::strerror(errno));
    try {
        std::thread([this] { React(); }).detach();
    } catch (...) {
        close(std::exchange(wake_, -1));
        throw;
    }
}

void RequestReactor::React() {
    std::vector<pollfd> waits;
    std::vector<std::uint64_t> ids; // the connection of each entry after the first ones
    for (;;) {
        waits.clear();
        ids.clear();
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
            if (connection.phase == Phase::Working)
                continue; // a worker's until it hands it back
            short events = connection.phase == Phase::Reading ? POLLIN : POLLOUT;
            waits.push_back({connection.fd, events, 0});
            ids.push_back(id);
            timeout = Sooner(timeout, MsUntil(connection.heard + kSilence, now));
        }
        int ready = poll(waits.data(), waits.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            // Out of memory for the poll set, say: try again in a while.
            std::this_thread::sleep_for(kAcceptPause);
            continue;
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
                ResumeHandedBack();
            if (accepting && waits[1].revents)
                Accept();
        }
        DropSilent(Clock::now());
    }
}

bool RequestReactor::AnyReading() const {
    for (const auto& entry : connections_)
        if (entry.second.phase == Phase::Reading)
            return true;
    return false;
}

// A connection still sending its request that has been silent longest gives
// its place up to a new one, so that clients holding connections open and
// saying nothing cannot keep the others out.
void RequestReactor::PushOutSilentest() {
    auto silentest = connections_.end();
    for (auto entry = connections_.begin(); entry != connections_.end(); ++entry)
        if (entry->second.phase == Phase::Reading &&
            (silentest == connections_.end() || entry->second.heard < silentest->second.heard))
            silentest = entry;
    if (silentest != connections_.end())
        Close(silentest->first);
}

void RequestReactor::Accept() {
    // A round's worth at most, so that the connections already taken get
    // their turn between rounds.
    for (std::size_t taken = 0; taken < kMaxConnections; ++taken) {
        if (connections_.size() >= kMaxConnections && !AnyReading())
            return; // every place is a request being answered: the rest wait in the backlog
        if (OnlyTheSpareLeft(listener_)) {
            // The connections never hold the spare: a new one is taken only
            // in place of a silent one, else it waits in the backlog.
            if (!AnyReading()) {
                SayUnreachable();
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
                SayUnreachable();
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

// Clients turned away while the server holds none of them: the process
// itself leaves too few descriptors (its limit is low, or its own files use
// them), and nothing a client does mends it, so the user is told, once.
// Clients holding connections are a load the server sheds without a word.
void RequestReactor::SayUnreachable() {
    if (!connections_.empty() || saidUnreachable_)
        return;
    saidUnreachable_ = true;
    if (unsigned long long limit = DescriptorLimit())
        SayLine("the window server takes no requests: taking one would leave the program "
                "fewer than %d of its %llu descriptors (ulimit -n); they wait until some are "
                "free",
                static_cast<int>(kSpareDescriptors), limit);
    else
        SayLine("the window server takes no requests: the process is out of descriptors; they "
                "wait until some are free");
}

void RequestReactor::Read(std::uint64_t id) {
    Connection& connection = connections_.at(id);
    switch (connection.reader.ReadSome(connection.fd)) {
    case FrameResult::Pending:
        connection.heard = Clock::now();
        return;
    case FrameResult::Done: {
        // A client that closed its end after its whole request gave up
        // waiting, while this process was stopped or busy, and was told that
        // it does not answer: what it asked is not done now for nobody.
        if (ClientClosed(connection.fd)) {
            Close(id);
            return;
        }
        RequestUnanswered();
        std::optional<Request> request = DecodeRequest(connection.reader.Payload());
        connection.reader = FrameReader(0); // its bytes are not needed any more
        if (!request) {
            StartReply(id, Failure("the request is malformed"));
            return;
        }
        connection.keep = true;
        if (mayBlock_(*request) && (workers_ > 0 || !workersTried_)) {
            Queue(id, std::move(*request));
            return;
        }
        StartReply(id, answer_(*request));
        return;
    }
    case FrameResult::TooLarge:
        RequestUnanswered();
        StartReply(id, Failure("the request is larger than " + SizeText(kMaxRequestBytes)));
        return;
    default:
        Close(id); // a probe, or a client that gave up: nobody to answer
        return;
    }
}

void RequestReactor::Queue(std::uint64_t id, Request request) {
    Connection& connection = connections_.at(id);
    connection.phase = Phase::Working;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back({id, connection.fd, std::move(request)});
    }
    queued_.notify_one();
    if (StartWorkers())
        return;
    // No worker could be started: the reactor answers what may block too,
    // and the reading waits meanwhile.
    Job job;
    {
        std::lock_guard<std::mutex> guard(lock_);
        job = std::move(queue_.back());
        queue_.pop_back();
    }
    StartReply(id, answer_(job.request));
}

// The first time a request is queued, the workers are started, all of them:
// the queue is never served by fewer than the few it was made for, nor by
// more.
bool RequestReactor::StartWorkers() {
    if (!workersTried_) {
        workersTried_ = true;
        for (int started = 0; started < kWorkers; ++started) {
            try {
                std::thread([this] { Work(); }).detach();
            } catch (const std::system_error&) {
                break; // fewer, then: those that started serve the queue
            }
            ++workers_;
        }
    }
    return workers_ > 0;
}

void RequestReactor::StartReply(std::uint64_t id, const Reply& reply) {
    Connection& connection = connections_.at(id);
    connection.phase = Phase::Writing;
    connection.writer.emplace(ReplyWriter(reply));
    connection.heard = Clock::now();
    Write(id);
}

void RequestReactor::Write(std::uint64_t id) {
    Connection& connection = connections_.at(id);
    FrameResult written = connection.writer->WriteSome(connection.fd);
    if (written == FrameResult::Pending) {
        connection.heard = Clock::now();
        return;
    }
    RequestAnswered();
    if (written == FrameResult::Done && connection.keep)
        AwaitNextRequest(id);
    else
        Close(id); // the client is gone, or the stream it sent cannot go on
}

// The client's next request is read when the poll says it has come.
void RequestReactor::AwaitNextRequest(std::uint64_t id) {
    Connection& connection = connections_.at(id);
    connection.phase = Phase::Reading;
    connection.keep = false;
    connection.reader = FrameReader(kMaxRequestPayload);
    connection.writer.reset();
    connection.heard = Clock::now();
}

void RequestReactor::Close(std::uint64_t id) {
    auto found = connections_.find(id);
    close(found->second.fd);
    connections_.erase(found);
}

void RequestReactor::ResumeHandedBack() {
    std::uint64_t count;
    while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::vector<HandedBack> handedBack;
    {
        std::lock_guard<std::mutex> guard(lock_);
        handedBack.swap(handedBack_);
    }
    for (HandedBack& back : handedBack) {
        if (back.rest) {
            Connection& connection = connections_.at(back.id);
            connection.phase = Phase::Writing;
            connection.writer.emplace(std::move(*back.rest));
            connection.heard = Clock::now();
            Write(back.id);
        } else if (back.gone) {
            Close(back.id);
        } else {
            AwaitNextRequest(back.id);
        }
    }
}

void RequestReactor::DropSilent(Clock::time_point now) {
    std::vector<std::uint64_t> silent;
    for (const auto& [id, connection] : connections_)
        if (connection.phase != Phase::Working && now - connection.heard >= kSilence)
            silent.push_back(id);
    for (std::uint64_t id : silent) {
        if (connections_.at(id).phase == Phase::Writing)
            RequestAnswered(); // given up on: it will not go out
        Close(id);
    }
}

void RequestReactor::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            queued_.wait(guard, [this] { return !queue_.empty(); });
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        HandedBack back{job.id, std::nullopt, false};
        if (ClientClosed(job.fd)) {
            // It gave up while the request waited its turn: not done.
            back.gone = true;
            RequestAnswered();
        } else {
            // The socket has room for most replies whole: then the client
            // has its answer before the reactor hears of it.
            FrameWriter writer = ReplyWriter(answer_(job.request));
            FrameResult written = writer.WriteSome(job.fd);
            if (written == FrameResult::Pending) {
                back.rest.emplace(std::move(writer));
            } else {
                back.gone = written != FrameResult::Done;
                RequestAnswered();
            }
        }
        HandBack(std::move(back));
    }
}

void RequestReactor::HandBack(HandedBack handedBack) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        handedBack_.push_back(std::move(handedBack));
    }
    const std::uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void RequestReactor::RequestUnanswered() {
    std::lock_guard<std::mutex> guard(lock_);
    ++unanswered_;
}

void RequestReactor::RequestAnswered() {
    std::lock_guard<std::mutex> guard(lock_);
    if (--unanswered_ == 0)
        answered_.notify_all();
}

bool RequestReactor::WaitUntilAnswered(Clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    return answered_.wait_until(guard, deadline, [this] { return unanswered_ == 0; });
}

} // namespace handheld::remote::detail
