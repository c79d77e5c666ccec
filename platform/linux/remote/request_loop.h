// The window server's engine: a pool of threads, started as they are
// needed up to a fixed number, that take turns, one at a time, at reading
// requests from at most kMaxConnections non-blocking
// connections with poll() (the leader), and run the handler on whole ones.
// A leader that has read a request hands the reading over to an idle thread
// and answers it itself, so a request waits for no further thread on its
// way in; one that is answered at once it answers before it reads on,
// waking nobody, and then, its answer out, starts a thread to stand by if
// there is none, so that the first request that may block finds one ready.
// At most kHandlers requests are answered at once, so one thread is
// always free to read, and a handler that blocks holds up neither the
// reading of other requests nor the writing of other replies. Requests read
// while every handler is busy wait in a queue for the first one free. The
// thread that made a reply writes what the socket takes at once; the leader
// writes the rest, if any. A connection then waits for its client's next
// request, and counts as silent while it does; one that sent what cannot
// be read on is closed once it has its reply.
#pragma once

#include "remote/framing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace handheld::gwes::remote::detail {

class RequestLoop {
  public:
    // What a worker makes of a whole, well-formed request, and whether it
    // does so at once (window_server.h's AnsweredAtOnce); neither throws.
    using Answer = std::function<Reply(const Request&)>;
    using AtOnce = std::function<bool(const Request&)>;

    // `listener` is a listening non-blocking socket, served from Start on
    // for the rest of the process's life, as is this object.
    RequestLoop(int listener, Answer answer, AtOnce atOnce);
    RequestLoop(const RequestLoop&) = delete;
    RequestLoop& operator=(const RequestLoop&) = delete;

    // Starts the pool with one thread, which reads; a further thread is
    // started whenever every thread there is busy, up to the pool's size
    // (a process that answers no request at once costs one thread). Throws
    // std::system_error when not even the first can be started (nothing
    // then runs, and the listener was never polled), std::runtime_error when
    // the wake-up descriptor cannot be made.
    void Start();

    // Waits until every request taken has its reply out (or the client has
    // gone), at most until `deadline`; false when some still have not.
    bool WaitUntilAnswered(std::chrono::steady_clock::time_point deadline);

  private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Reading, Handling, Writing };
    struct Connection {
        int fd;
        Phase phase = Phase::Reading;
        FrameReader reader{kMaxRequestPayload};
        std::optional<FrameWriter> writer;
        bool keep = false;       // whether the connection goes on after this reply
        Clock::time_point heard; // when it last got on: a byte in, or a byte out
    };

    struct Job;
    void Serve();
    void GrowIfAllBusy(std::unique_lock<std::mutex>& guard);
    bool Lead(std::optional<Job>& mine);
    void Handle(Job job);
    void Accept();
    bool AnyReading() const;
    void PushOutSilentest();
    void Read(std::uint64_t id);
    void Write(std::uint64_t id);
    void StartReply(std::uint64_t id, const Reply& reply);
    void GoOnWriting(std::uint64_t id, FrameWriter writer);
    void AwaitNextRequest(std::uint64_t id);
    void ReplyOut();
    void Close(std::uint64_t id);
    void TakeFinished();
    void DropSilent(Clock::time_point now);

    int listener_;
    Answer answer_;
    AtOnce atOnce_;
    int wake_ = -1; // an eventfd a handler bumps when a reply is ready

    // The leader's alone.
    std::map<std::uint64_t, Connection> connections_;
    std::uint64_t nextId_ = 1;
    Clock::time_point acceptPausedUntil_;
    bool acceptStopped_ = false;

    std::atomic<int> unanswered_{0}; // requests taken whose replies are not out yet

    // A whole request, and the connection it came on: its handler's alone
    // until it hands the connection back.
    struct Job {
        std::uint64_t id;
        int fd;
        Request request;
    };
    // A reply a handler has begun to write: what is left of it, if anything,
    // and whether the client went away meanwhile.
    struct Finished {
        std::uint64_t id;
        std::optional<FrameWriter> rest;
        bool broken;
    };

    std::mutex lock_;                  // guards what follows, shared by the pool's threads
    int threads_ = 0;                  // started, of at most kHandlers + 1
    int idle_threads_ = 0;             // waiting to read or to answer
    int starting_ = 0;                 // started, and not yet waiting or at work
    std::condition_variable idle_;     // a follower waits here to lead or to handle
    std::condition_variable answered_; // told when the last reply is out
    bool led_ = false;                 // a thread is the leader
    int handling_ = 0;                 // threads running the handler
    std::deque<Job> jobs_;             // read while every handler was busy
    std::vector<Finished> finished_;
};

} // namespace handheld::gwes::remote::detail
