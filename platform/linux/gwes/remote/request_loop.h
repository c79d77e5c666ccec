// The window server's engine. One thread reads requests from at most
// kMaxConnections non-blocking connections with poll() and writes their
// replies; a small fixed pool of worker threads runs the handler on whole
// requests, so a handler that blocks holds up neither the reading of other
// requests nor the writing of other replies.
#pragma once

#include "gwes/remote/framing.h"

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
    // What a worker makes of a whole, well-formed request.
    using Answer = std::function<Reply(const Request&)>;

    // `listener` is a listening non-blocking socket, served from Start on
    // for the rest of the process's life, as is this object.
    RequestLoop(int listener, Answer answer);
    RequestLoop(const RequestLoop&) = delete;
    RequestLoop& operator=(const RequestLoop&) = delete;

    // Starts the workers and the loop's thread. Throws std::system_error
    // when they cannot be started, std::runtime_error when the wake-up
    // descriptor cannot be made.
    void Start();

    // Requests taken whose replies are not out yet.
    int Unanswered() const { return unanswered_.load(); }

  private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Reading, Handling, Writing };
    struct Connection {
        int fd;
        Phase phase = Phase::Reading;
        FrameReader reader{kMaxRequestPayload};
        std::optional<FrameWriter> writer;
        Clock::time_point heard; // when it last got on: a byte in, or a byte out
    };

    void Run();
    void Work();
    void Accept();
    bool AnyReading() const;
    void PushOutSilentest();
    void Read(std::uint64_t id);
    void Write(std::uint64_t id);
    void StartReply(std::uint64_t id, const Reply& reply);
    void Close(std::uint64_t id);
    void TakeFinished();
    void DropSilent(Clock::time_point now);

    int listener_;
    Answer answer_;
    int wake_ = -1; // an eventfd the workers bump when a reply is ready

    // The loop thread's own.
    std::map<std::uint64_t, Connection> connections_;
    std::uint64_t nextId_ = 1;
    Clock::time_point acceptPausedUntil_;
    bool acceptStopped_ = false;

    std::atomic<int> unanswered_{0};

    std::mutex lock_; // guards the two queues between the loop and the workers
    std::condition_variable work_;
    std::deque<std::pair<std::uint64_t, Request>> jobs_;
    std::vector<std::pair<std::uint64_t, Reply>> finished_;
};

} // namespace handheld::gwes::remote::detail
