#include "gwes/thread_queue.h"

#include "gwes/screen.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace handheld::gwes {

namespace {

// Messages of this number never reach a window: they mark a place in the
// queue (see PostSyncMarker).
const UINT kSyncMarker = 0x03FE;

struct SentCall {
    std::function<LRESULT()> call;
    LRESULT result = 0;
    bool done = false;
    struct Queue* replyTo = nullptr;
};

struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentCall>> sent;
    std::map<MSG*, std::shared_ptr<std::promise<void>>> markers;
    bool quit = false;
    int quitCode = 0;
    // Owned by the thread itself; no lock needed.
    bool keys[256] = {};
};

std::atomic<HWND> focusWindow{NULL};
std::atomic<HWND> captureWindow{NULL};

std::mutex queuesLock;
std::map<DWORD, std::shared_ptr<Queue>>& Queues() {
    static auto* queues = new std::map<DWORD, std::shared_ptr<Queue>>;
    return *queues;
}

std::shared_ptr<Queue> QueueOf(DWORD thread) {
    std::lock_guard<std::mutex> guard(queuesLock);
    std::shared_ptr<Queue>& queue = Queues()[thread];
    if (!queue)
        queue = std::make_shared<Queue>();
    return queue;
}

// Fulfils the markers at the front of the queue, or every marker.
void FulfilMarkers(Queue& queue, bool leadingOnly) {
    std::lock_guard<std::mutex> guard(queue.lock);
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        if (it->message != kSyncMarker && leadingOnly)
            break;
        if (it->message == kSyncMarker) {
            auto* token = reinterpret_cast<MSG*>(it->lParam);
            auto found = queue.markers.find(token);
            if (found != queue.markers.end()) {
                found->second->set_value();
                queue.markers.erase(found);
            }
            delete token;
            it = queue.posted.erase(it);
        } else {
            ++it;
        }
    }
}

// A thread's own queue; when the thread ends, nobody is left to take its
// markers, so they are fulfilled then.
struct OwnQueue {
    std::shared_ptr<Queue> queue = QueueOf(GetCurrentThreadId());
    ~OwnQueue() { FulfilMarkers(*queue, false); }
};

Queue& Mine() {
    thread_local OwnQueue mine;
    return *mine.queue;
}

// Answers every call other threads have sent to this one. Called without
// the queue's lock held.
void AnswerSentCalls(Queue& queue) {
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            if (queue.sent.empty())
                return;
            call = queue.sent.front();
            queue.sent.pop_front();
        }
        LRESULT result = call->call();
        Queue& sender = *call->replyTo;
        {
            std::lock_guard<std::mutex> guard(sender.lock);
            call->result = result;
            call->done = true;
        }
        sender.changed.notify_all();
    }
}

} // namespace

LRESULT RunOnThread(DWORD thread, const std::function<LRESULT()>& call, DWORD timeoutMs) {
    if (thread == GetCurrentThreadId())
        return call();
    Queue& mine = Mine();
    std::shared_ptr<Queue> target = QueueOf(thread);
    auto sent = std::make_shared<SentCall>();
    sent->call = call;
    sent->replyTo = &mine;
    {
        std::lock_guard<std::mutex> guard(target->lock);
        target->sent.push_back(sent);
    }
    target->changed.notify_all();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        AnswerSentCalls(mine);
        std::unique_lock<std::mutex> guard(mine.lock);
        if (sent->done)
            return sent->result;
        if (!mine.sent.empty())
            continue;
        if (timeoutMs == INFINITE) {
            mine.changed.wait(guard);
        } else if (mine.changed.wait_until(guard, deadline) == std::cv_status::timeout &&
                   !sent->done && mine.sent.empty()) {
            // Withdraw the call if the thread never took it.
            guard.unlock();
            std::lock_guard<std::mutex> targetGuard(target->lock);
            for (auto it = target->sent.begin(); it != target->sent.end(); ++it)
                if (*it == sent) {
                    target->sent.erase(it);
                    return 0;
                }
            // Taken but not answered: it still runs; wait for it.
            timeoutMs = INFINITE;
        }
    }
}

void PostToThread(DWORD thread, const MSG& message) {
    std::shared_ptr<Queue> target = QueueOf(thread);
    {
        std::lock_guard<std::mutex> guard(target->lock);
        target->posted.push_back(message);
    }
    target->changed.notify_all();
}

std::future<void> PostMarked(DWORD thread, const MSG* message) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    std::shared_ptr<Queue> target = QueueOf(thread);
    {
        std::lock_guard<std::mutex> guard(target->lock);
        if (message)
            target->posted.push_back(*message);
        // The marker is found again by a token of its own in lParam.
        auto* token = new MSG();
        MSG marker = {};
        marker.message = kSyncMarker;
        marker.lParam = reinterpret_cast<LPARAM>(token);
        target->posted.push_back(marker);
        target->markers[token] = promise;
    }
    target->changed.notify_all();
    return done;
}

std::future<void> PostSyncMarker(DWORD thread) {
    return PostMarked(thread, nullptr);
}

std::future<void> PostWithSyncMarker(DWORD thread, const MSG& message) {
    return PostMarked(thread, &message);
}

void ReleaseSyncMarkers() {
    FulfilMarkers(Mine(), true);
}

bool TakeMessage(MSG& message) {
    Queue& mine = Mine();
    for (;;) {
        AnswerSentCalls(mine);
        std::unique_lock<std::mutex> guard(mine.lock);
        if (!mine.sent.empty())
            continue;
        if (!mine.posted.empty()) {
            message = mine.posted.front();
            mine.posted.pop_front();
            if (message.message == kSyncMarker) {
                // Everything queued before the marker has been handled,
                // since the thread is back for more.
                auto* token = reinterpret_cast<MSG*>(message.lParam);
                auto found = mine.markers.find(token);
                if (found != mine.markers.end()) {
                    found->second->set_value();
                    mine.markers.erase(found);
                }
                delete token;
                continue;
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
        mine.changed.wait(guard);
    }
}

void PostQuitToCurrentThread(int exitCode) {
    Queue& mine = Mine();
    std::lock_guard<std::mutex> guard(mine.lock);
    mine.quit = true;
    mine.quitCode = exitCode;
}

bool IsKeyDown(int virtualKey) {
    return virtualKey >= 0 && virtualKey < 256 && Mine().keys[virtualKey];
}

HWND ThreadFocus() {
    return focusWindow.load();
}
void SetThreadFocus(HWND window) {
    focusWindow.store(window);
}
HWND ThreadCapture() {
    return captureWindow.load();
}
void SetThreadCapture(HWND window) {
    captureWindow.store(window);
}

} // namespace handheld::gwes
