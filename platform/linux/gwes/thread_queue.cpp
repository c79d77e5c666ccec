#include "gwes/thread_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace handheld::gwes {

namespace {

struct Queue;

// A call a thread waits for. It lives on the sender's stack: the sender
// waits until it is answered, or withdraws it before it is taken.
struct SentCall {
    const std::function<LRESULT()>* call;
    std::shared_ptr<Queue> replyTo;
    LRESULT result = 0;
    bool done = false; // under replyTo's lock
};

// A posted message, input whose window is found when it is taken, or a
// marker that only marks a place (PostWithSyncMarker); nothing a program
// posts is taken for one.
struct Posted {
    enum class Kind { Message, Pending, Marker };
    MSG message;
    Kind kind = Kind::Message;
    std::shared_ptr<PendingInput> input;
};

// A timer of the thread, due at `due`.
struct Timer {
    HWND window;
    UINT_PTR id;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point due;
    TIMERPROC proc;
};

struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Posted> posted;
    std::deque<SentCall*> sent;
    // One for each marker in `posted`, in the same order.
    std::deque<std::promise<void>> markers;
    bool quit = false;
    int quitCode = 0;
    bool closed = false; // its thread has ended
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1; // for timers of no window
    // Owned by the thread itself; no lock needed.
    bool keys[256] = {};
};

std::atomic<HWND> focusWindow{NULL};

struct Table {
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
};

Table& Queues() {
    static Table* table = new Table; // used by threads still running at exit
    return *table;
}

std::shared_ptr<Queue> ListedQueueOf(DWORD thread) {
    Table& table = Queues();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.queues.find(thread);
    return found == table.queues.end() ? nullptr : found->second;
}

void Answer(SentCall& call, LRESULT result) {
    // The call is the sender's to drop as soon as it is done.
    std::shared_ptr<Queue> sender = call.replyTo;
    {
        std::lock_guard<std::mutex> guard(sender->lock);
        call.result = result;
        call.done = true;
    }
    sender->changed.notify_all();
}

// Fulfils the markers at the front of the queue, or every marker, taking
// them out. Under the queue's lock.
void FulfilMarkers(Queue& queue, bool leadingOnly) {
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        if (it->kind != Posted::Kind::Marker) {
            if (leadingOnly)
                break;
            ++it;
            continue;
        }
        queue.markers.front().set_value();
        queue.markers.pop_front();
        it = queue.posted.erase(it);
    }
}

// The calling thread's queue, made at its first use and in the table once
// others need to reach the thread. When the thread ends, it leaves the table;
// what was still sent to it is answered with 0 and its markers are fulfilled,
// since nobody is left to take them.
class OwnQueue {
  public:
    OwnQueue() = default;
    OwnQueue(const OwnQueue&) = delete;
    OwnQueue& operator=(const OwnQueue&) = delete;
    ~OwnQueue() {
        if (listedAs_) {
            Table& table = Queues();
            std::lock_guard<std::mutex> guard(table.lock);
            auto found = table.queues.find(listedAs_);
            if (found != table.queues.end() && found->second == queue_)
                table.queues.erase(found);
        }
        std::deque<SentCall*> unanswered;
        {
            std::lock_guard<std::mutex> guard(queue_->lock);
            queue_->closed = true;
            unanswered.swap(queue_->sent);
            FulfilMarkers(*queue_, false);
            queue_->posted.clear();
        }
        for (SentCall* call : unanswered)
            Answer(*call, 0);
    }

    Queue& Get() { return *queue_; }
    const std::shared_ptr<Queue>& Shared() { return queue_; }
    Queue& Listed() {
        if (!listedAs_) {
            listedAs_ = GetCurrentThreadId();
            Table& table = Queues();
            std::lock_guard<std::mutex> guard(table.lock);
            table.queues[listedAs_] = queue_;
        }
        return *queue_;
    }

  private:
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    DWORD listedAs_ = 0;
};

OwnQueue& Own() {
    thread_local OwnQueue own;
    return own;
}

// The queue of `thread` to post or send to, or none.
std::shared_ptr<Queue> TargetQueue(DWORD thread) {
    if (thread == GetCurrentThreadId()) {
        Own().Listed();
        return Own().Shared();
    }
    return ListedQueueOf(thread);
}

// Answers every call other threads have sent to this one. Called without
// the queue's lock held.
void AnswerSentCalls(Queue& queue) {
    for (;;) {
        SentCall* call;
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            if (queue.sent.empty())
                return;
            call = queue.sent.front();
            queue.sent.pop_front();
        }
        Answer(*call, (*call->call)());
    }
}

using Clock = std::chrono::steady_clock;

// The first timer that is due, as its WM_TIMER; it is due again an interval
// from now. Under the queue's lock.
bool PopDueTimer(Queue& queue, MSG& message) {
    const Clock::time_point now = Clock::now();
    Timer* due = nullptr;
    for (Timer& timer : queue.timers)
        if (timer.due <= now && (!due || timer.due < due->due))
            due = &timer;
    if (!due)
        return false;
    due->due = now + due->interval;
    message = MSG();
    message.hwnd = due->window;
    message.message = WM_TIMER;
    message.wParam = due->id;
    message.lParam = reinterpret_cast<LPARAM>(due->proc);
    return true;
}

Clock::time_point EarliestDue(const Queue& queue) {
    Clock::time_point earliest = Clock::time_point::max();
    for (const Timer& timer : queue.timers)
        earliest = std::min(earliest, timer.due);
    return earliest;
}

} // namespace

LRESULT RunOnThread(DWORD thread, const std::function<LRESULT()>& call, DWORD timeoutMs) {
    if (thread == GetCurrentThreadId())
        return call();
    std::shared_ptr<Queue> target = ListedQueueOf(thread);
    if (!target)
        return 0;
    Queue& mine = Own().Get();
    SentCall sent{&call, Own().Shared()};
    {
        std::lock_guard<std::mutex> guard(target->lock);
        if (target->closed)
            return 0;
        target->sent.push_back(&sent);
    }
    target->changed.notify_all();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        AnswerSentCalls(mine);
        std::unique_lock<std::mutex> guard(mine.lock);
        if (sent.done)
            return sent.result;
        if (!mine.sent.empty())
            continue;
        if (timeoutMs == INFINITE) {
            mine.changed.wait(guard);
        } else if (mine.changed.wait_until(guard, deadline) == std::cv_status::timeout &&
                   !sent.done && mine.sent.empty()) {
            // Withdraw the call if the thread never took it.
            guard.unlock();
            std::lock_guard<std::mutex> targetGuard(target->lock);
            auto found = std::find(target->sent.begin(), target->sent.end(), &sent);
            if (found != target->sent.end()) {
                target->sent.erase(found);
                return 0;
            }
            // Taken but not answered: it still runs; wait for it.
            timeoutMs = INFINITE;
        }
    }
}

void ListThreadQueue() {
    Own().Listed();
}

bool PostToThread(DWORD thread, const MSG& message) {
    std::shared_ptr<Queue> target = TargetQueue(thread);
    if (!target)
        return false;
    {
        std::lock_guard<std::mutex> guard(target->lock);
        if (target->closed)
            return false;
        target->posted.push_back({message, Posted::Kind::Message, nullptr});
    }
    target->changed.notify_all();
    return true;
}

namespace {

std::future<void> PostMarked(DWORD thread, const MSG* messages, std::size_t count,
                             const std::shared_ptr<PendingInput>& input) {
    std::shared_ptr<Queue> target = TargetQueue(thread);
    if (!target)
        return {};
    std::future<void> done;
    {
        std::lock_guard<std::mutex> guard(target->lock);
        if (target->closed)
            return {};
        for (std::size_t at = 0; at < count; ++at)
            target->posted.push_back(
                {messages[at], input ? Posted::Kind::Pending : Posted::Kind::Message, input});
        target->posted.push_back({MSG(), Posted::Kind::Marker, nullptr});
        target->markers.emplace_back();
        done = target->markers.back().get_future();
    }
    target->changed.notify_all();
    return done;
}

} // namespace

std::future<void> PostWithSyncMarker(DWORD thread, const MSG& message) {
    return PostMarked(thread, &message, 1, nullptr);
}

std::future<void> PostPendingInputWithSyncMarker(DWORD thread, const std::vector<MSG>& messages,
                                                 const std::shared_ptr<PendingInput>& input) {
    return PostMarked(thread, messages.data(), messages.size(), input);
}

void ReleaseSyncMarkers() {
    Queue& mine = Own().Get();
    std::lock_guard<std::mutex> guard(mine.lock);
    FulfilMarkers(mine, true);
}

bool DequeueMessage(MSG& message) {
    Queue& mine = Own().Listed();
    for (;;) {
        AnswerSentCalls(mine);
        std::unique_lock<std::mutex> guard(mine.lock);
        if (!mine.sent.empty())
            continue;
        if (!mine.posted.empty()) {
            Posted next = std::move(mine.posted.front());
            mine.posted.pop_front();
            if (next.kind == Posted::Kind::Marker) {
                // Everything queued before the marker has been handled,
                // since the thread is back for more.
                mine.markers.front().set_value();
                mine.markers.pop_front();
                continue;
            }
            message = next.message;
            if (next.kind == Posted::Kind::Pending) {
                guard.unlock(); // it looks at the windows, which may take a while
                if (!next.input->Resolve(message))
                    continue;
                guard.lock();
            }
            if ((message.message == WM_KEYDOWN || message.message == WM_KEYUP) &&
                message.wParam < 256)
                mine.keys[message.wParam] = message.message == WM_KEYDOWN;
            return message.message != WM_QUIT;
        }
        if (mine.quit) {
            mine.quit = false;
            message = MSG();
            message.message = WM_QUIT;
            message.wParam = static_cast<WPARAM>(mine.quitCode);
            return false;
        }
        if (PopDueTimer(mine, message))
            return true;
        if (mine.timers.empty())
            mine.changed.wait(guard);
        else
            mine.changed.wait_until(guard, EarliestDue(mine));
    }
}

UINT_PTR SetThreadTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    Queue& mine = Own().Listed();
    std::lock_guard<std::mutex> guard(mine.lock);
    if (!window)
        id = mine.nextTimerId++;
    // A timer of no interval is due whenever the thread has nothing else.
    Timer timer{window, id, std::chrono::milliseconds(elapseMs),
                Clock::now() + std::chrono::milliseconds(elapseMs), proc};
    for (Timer& existing : mine.timers)
        if (existing.window == window && existing.id == id) {
            existing = timer;
            return id;
        }
    mine.timers.push_back(timer);
    return id;
}

bool KillThreadTimer(HWND window, UINT_PTR id) {
    Queue& mine = Own().Get();
    std::lock_guard<std::mutex> guard(mine.lock);
    auto found = std::find_if(mine.timers.begin(), mine.timers.end(), [&](const Timer& timer) {
        return timer.window == window && timer.id == id;
    });
    if (found == mine.timers.end())
        return false;
    mine.timers.erase(found);
    return true;
}

void KillWindowTimers(HWND window) {
    Queue& mine = Own().Get();
    std::lock_guard<std::mutex> guard(mine.lock);
    mine.timers.erase(
        std::remove_if(mine.timers.begin(), mine.timers.end(),
                       [window](const Timer& timer) { return timer.window == window; }),
        mine.timers.end());
}

TIMERPROC TimerProcedure(const MSG& timer) {
    if (timer.message != WM_TIMER || !timer.lParam)
        return nullptr;
    Queue& mine = Own().Get();
    std::lock_guard<std::mutex> guard(mine.lock);
    for (const Timer& set : mine.timers)
        if (set.window == timer.hwnd && set.id == timer.wParam &&
            reinterpret_cast<LPARAM>(set.proc) == timer.lParam)
            return set.proc;
    return nullptr;
}

void PostQuitToCurrentThread(int exitCode) {
    Queue& mine = Own().Listed();
    std::lock_guard<std::mutex> guard(mine.lock);
    mine.quit = true;
    mine.quitCode = exitCode;
}

bool IsKeyDown(int virtualKey) {
    return virtualKey >= 0 && virtualKey < 256 && Own().Get().keys[virtualKey];
}

std::size_t MessageQueueCount() {
    Table& table = Queues();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.queues.size();
}

HWND ThreadFocus() {
    return focusWindow.load();
}
void SetThreadFocus(HWND window) {
    focusWindow.store(window);
}

} // namespace handheld::gwes
