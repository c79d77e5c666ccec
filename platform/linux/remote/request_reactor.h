// The window server's threads: a reactor and a few workers.
//
// The reactor owns the listening socket and every connection, and polls
// them all: it accepts, reads each request frame whole and writes replies
// out. A request that cannot block it answers at once, before it reads on;
// one that may block goes on the worker queue. The workers, a fixed few,
// are started when the first request for the queue comes; a worker owns its
// request's connection until it hands it back with the reply written, or
// with what the socket would not yet take, which the reactor then writes.
// A connection waiting for its client's next request counts as silent; one
// that sent what cannot be read on is closed once it has its reply.
#pragma once

#include "remote/framing.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace handheld::remote::detail {

class RequestReactor {
  public:
    // What a whole, well-formed request gets, and whether answering it may
    // block; neither throws.
    using Answer = std::function<Reply(const Request&)>;
    using MayBlock = std::function<bool(const Request&)>;

    // `listener` is a listening non-blocking socket, served from Start on
    // for the rest of the process's life, as is this object.
    RequestReactor(int listener, Answer answer, MayBlock mayBlock);
    RequestReactor(const RequestReactor&) = delete;
    RequestReactor& operator=(const RequestReactor&) = delete;

    // Starts the reactor's thread. Throws std::system_error when it cannot
    // be started (nothing then runs, and the listener was never polled),
    // std::runtime_error when the wake-up descriptor cannot be made.
    void Start();

    // Waits until every request taken has its reply out (or the client has
    // gone), at most until `deadline`; false when some still have not.
    bool WaitUntilAnswered(std::chrono::steady_clock::time_point deadline);

  private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Reading, Working, Writing };
    struct Connection {
        int fd;
        Phase phase = Phase::Reading;
        FrameReader reader{kMaxRequestPayload};
        std::optional<FrameWriter> writer;
        bool keep = false;       // whether the connection goes on after this reply
        Clock::time_point heard; // when it last got on: a byte in, or a byte out
    };
    // A request on the worker queue, and the connection it came on: the
    // worker's until it hands the connection back.
    struct Job {
        std::uint64_t id;
        int fd;
        Request request;
    };
    // A connection a worker hands back: what is left of its reply, if
    // anything, and whether the client went away meanwhile.
    struct HandedBack {
        std::uint64_t id;
        std::optional<FrameWriter> rest;
        bool gone;
    };

    // The reactor's.
    void React();
    void Accept();
    bool AnyReading() const;
    void PushOutSilentest();
    void SayUnreachable();
    void Read(std::uint64_t id);
    void Queue(std::uint64_t id, Request request);
    void StartReply(std::uint64_t id, const Reply& reply);
    void Write(std::uint64_t id);
    void AwaitNextRequest(std::uint64_t id);
    void Close(std::uint64_t id);
    void ResumeHandedBack();
    void DropSilent(Clock::time_point now);
    bool StartWorkers();

    // The workers'.
    void Work();
    void HandBack(HandedBack handedBack);

    // The count of requests read whose replies have not gone out (or been
    // given up on), which WaitUntilAnswered waits to see at 0.
    void RequestUnanswered();
    void RequestAnswered();

    int listener_;
    const Answer answer_;
    const MayBlock mayBlock_;
    int wake_ = -1; // an eventfd a worker bumps when it hands a connection back

    // The reactor's alone.
    std::map<std::uint64_t, Connection> connections_;
    std::uint64_t nextId_ = 1;
    Clock::time_point acceptPausedUntil_;
    bool acceptStopped_ = false;
    bool saidUnreachable_ = false;
    bool workersTried_ = false;
    int workers_ = 0;

    std::mutex lock_;                  // guards what follows, shared by the reactor and the workers
    std::condition_variable queued_;   // a worker waits here for a job
    std::condition_variable answered_; // told when the last reply is out
    std::deque<Job> queue_;
    std::vector<HandedBack> handedBack_;
    int unanswered_ = 0; // requests taken whose replies are not out yet
};

} // namespace handheld::remote::detail
