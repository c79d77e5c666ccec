/*
 * Takes the user's input from the front end's calls and hands it to the program one event at a
 * time, in order, on a thread of its own, so that a caller does not wait for the program to handle
 * it. The public methods wrap their arguments in an event and push it; the first push starts the
 * thread, which loops taking the oldest event and delivering it. The queue and its flags are
 * shared under one lock, and one condition variable signals both new events and finished
 * deliveries.
 */
#include "display/input_queue.h"

#include "base/stderr_line.h"
#include "gwes/screen.h"
#include "shell/menu_bar.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace handheld::display {

namespace {

struct Event {
    enum class Kind { Stylus, Key, SoftKey, Close } kind;
    gwes::Stylus action = gwes::Stylus::Down;
    POINT point = {0, 0};
    int key = 0;
    bool down = false; // keys; for soft keys, whether it is the right one
};

void Deliver(const Event& event) {
    switch (event.kind) {
    case Event::Kind::Stylus:
        gwes::DeliverStylus(event.action, event.point);
        return;
    case Event::Kind::Key:
        // The front window is looked up at delivery, not when the key was queued; with none in
        // front the key is dropped.
        if (HWND front = gwes::FrontWindow())
            gwes::DeliverKey(front, event.key, event.down);
        return;
    case Event::Kind::SoftKey:
        if (HWND front = gwes::FrontWindow())
            shell::PressSoftKey(front, event.down);
        return;
    case Event::Kind::Close:
        gwes::DeliverClose();
        return;
    }
}

} // namespace

struct InputQueue::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Event> pending;
    // True while an event already taken off the queue is being handled, so an empty queue alone
    // does not mean all input has arrived.
    bool delivering = false;
    bool started = false;
    bool saidCannotStart = false;

    void Push(const Event& event) {
        {
            std::lock_guard<std::mutex> guard(lock);
            bool move = event.kind == Event::Kind::Stylus && event.action == gwes::Stylus::Move;
            // Only neighbouring moves merge: Down, Move to x=12, Move to x=20 leaves Down and Move
            // to x=20, while a key between the two moves keeps both.
            if (move && !pending.empty() && pending.back().kind == Event::Kind::Stylus &&
                pending.back().action == gwes::Stylus::Move)
                pending.back() = event;
            else
                pending.push_back(event);
            if (!started && !StartDelivering()) {
                // The input waits for a later event to start the thread;
                // a close cannot wait, and needs no thread to be queued.
                if (event.kind == Event::Kind::Close) {
                    // A close is never merged, so under this lock the last entry is the one just
                    // pushed.
                    pending.pop_back();
                    gwes::QueueClose();
                }
                return;
            }
        }
        // The delivery thread and callers of Drain wait on the same variable; waking just one
        // could pick the wrong waiter.
        changed.notify_all();
    }

    // Under the lock.
    bool StartDelivering() {
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error& error) {
            if (!saidCannotStart)
                SayLine("cannot start the thread that delivers the screen's "
                        "input (%s); it waits for the next try",
                        error.what());
            saidCannotStart = true;
            return false;
        }
        started = true;
        return true;
    }

    void Run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return !pending.empty(); });
            Event event = pending.front();
            pending.pop_front();
            delivering = true;
            // Unlocked during delivery, so that new input can be queued while the program handles
            // this event.
            guard.unlock();
            Deliver(event);
            guard.lock();
            delivering = false;
            changed.notify_all();
        }
    }
};

InputQueue::InputQueue() : state_(new State) {}

// Once started, the delivery thread may still be waiting for the program when
// the process ends, so its state is left to the end of the process.
InputQueue::~InputQueue() {
    bool started;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        started = state_->started;
    }
    if (!started)
        delete state_;
}

void InputQueue::Stylus(gwes::Stylus action, POINT screen) {
    Event event{Event::Kind::Stylus};
    event.action = action;
    event.point = screen;
    state_->Push(event);
}

void InputQueue::Key(int virtualKey, bool down) {
    Event event{Event::Kind::Key};
    event.key = virtualKey;
    event.down = down;
    state_->Push(event);
}

void InputQueue::Press(int virtualKey) {
    Key(virtualKey, true);
    Key(virtualKey, false);
}

void InputQueue::SoftKey(bool right) {
    Event event{Event::Kind::SoftKey};
    event.down = right;
    state_->Push(event);
}

void InputQueue::Close() {
    state_->Push(Event{Event::Kind::Close});
}

void InputQueue::Drain() {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->changed.wait(guard, [&] { return state_->pending.empty() && !state_->delivering; });
}

} // namespace handheld::display
