#include "gwes/input.h"

#include "gwes/capture.h"
#include "gwes/screen.h"
#include "gwes/thread_queue.h"
#include "formats/window_line.h"
#include "gwes/window_table.h"

#include "base/text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace handheld::gwes {

namespace {

// Longer than any handling the program does; a thread that takes longer is
// stuck or waiting for the user (a message box), and the input is queued.
const auto kHandledWithin = std::chrono::seconds(10);
const char kNotHandledInTime[] = "the program did not handle the input within 10 seconds";

void Say(std::string* why, const char* reason) {
    if (why)
        *why = reason;
}

// Whether the window's thread came to the marker behind the input in time.
bool Handled(std::future<void> marker, std::string* why) {
    if (!marker.valid()) {
        Say(why, "the window's thread has ended");
        return false;
    }
    if (marker.wait_for(kHandledWithin) != std::future_status::ready) {
        Say(why, kNotHandledInTime);
        return false;
    }
    return true;
}

std::optional<DWORD> ThreadOf(HWND window) {
    std::optional<DWORD> thread;
    ReadWindow(window, [&thread](const WindowState& state) { thread = state.thread; });
    return thread;
}

// Whether the input is handled by its window's thread in time or, for
// Wait::Queued, was queued for it.
enum class Wait { Handled, Queued };

bool Queue(HWND target, UINT message, WPARAM wParam, LPARAM lParam, std::string* why,
           Wait wait = Wait::Handled) {
    std::optional<DWORD> thread = ThreadOf(target);
    if (!thread) {
        Say(why, "the window is gone");
        return false;
    }
    MSG queued = {};
    queued.hwnd = target;
    queued.message = message;
    queued.wParam = wParam;
    queued.lParam = lParam;
    std::future<void> marker = PostWithSyncMarker(*thread, queued);
    if (wait == Wait::Queued)
        return marker.valid();
    return Handled(std::move(marker), why);
}

// The key goes to the focused window of `topLevel`'s thread, or to
// `topLevel` itself.
bool QueueKey(HWND topLevel, int virtualKey, bool down, std::string* why, Wait wait) {
    HWND target = ThreadFocus();
    HWND top = target;
    while (top && GetParent(top))
        top = GetParent(top);
    if (!target || top != topLevel)
        target = topLevel;
    return Queue(target, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey), 0, why,
                 wait);
}

// A close that finds no window shown yet waits for one (see
// DeliverWaitingClose). The lock orders the look for a window against a
// window's being shown (its activation is stamped before it looks), so that
// the close either finds the window or is found by it.
std::mutex closeLock;
bool closeWaiting = false;

bool QueueEscape(std::string* why, Wait wait) {
    HWND window;
    {
        std::lock_guard<std::mutex> held(closeLock);
        window = LastFrontWindow();
        if (!window)
            closeWaiting = true;
    }
    if (!window) {
        Say(why, "no window is open");
        return false;
    }
    return QueueKey(window, VK_ESCAPE, true, why, wait) &&
           QueueKey(window, VK_ESCAPE, false, why, wait);
}

// The window the stylus reaches at a screen point: the one that has
// captured it, else the one under the point.
HWND StylusTarget(POINT screen) {
    HWND target = CaptureWindow();
    return target && WindowExists(target) ? target : WindowAtPoint(screen);
}

// Why the stylus cannot go to `target`; null when it can.
const char* RefusalOf(HWND target) {
    if (!target)
        return "no window is there";
    if (!IsWindowEnabled(target))
        return "the window there is disabled and takes no input";
    return nullptr;
}

UINT StylusMessageNumber(Stylus action) {
    return action == Stylus::Down ? WM_LBUTTONDOWN
           : action == Stylus::Up ? WM_LBUTTONUP
                                  : WM_MOUSEMOVE;
}

// Where the stylus last touched the screen, x in the low 32 bits.
std::atomic<std::uint64_t> stylusAt{0};

std::atomic<bool> stylusDown{false};

void NoteStylus(Stylus action, POINT screen) {
    stylusAt.store((std::uint64_t(std::uint32_t(screen.y)) << 32) | std::uint32_t(screen.x));
    stylusDown.store(action != Stylus::Up);
}

MSG StylusMessage(Stylus action, HWND target, POINT screen) {
    NoteStylus(action, screen);
    POINT client = ScreenToClientPoint(target, screen);
    MSG message = {};
    message.hwnd = target;
    message.message = StylusMessageNumber(action);
    message.wParam = action == Stylus::Up ? 0 : MK_LBUTTON;
    message.lParam = MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
    message.pt = screen;
    return message;
}

// A stroke's points, each sent to its window as the window's thread takes
// it. The points are planned when the first is taken; the first point that
// reaches no window ends the stroke. Its messages are posted in order: down
// at the first point, a move to each later one, up at the last.
class PendingStroke : public PendingInput {
  public:
    PendingStroke(std::size_t count, StrokePlan plan) : count_(count), plan_(std::move(plan)) {}

    bool Resolve(MSG& message) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (taken_++ == 0 && (!plan_(points_, why_) || points_.size() != count_) && why_.empty())
            why_ = "the stroke has no points";
        if (!why_.empty())
            return false;
        // The down and every move take their own point; the up is at the last.
        message.pt = points_[std::min(taken_ - 1, points_.size() - 1)];
        HWND target = StylusTarget(message.pt);
        const char* refused = RefusalOf(target);
        if (!refused && ThreadOf(target) != GetCurrentThreadId())
            refused = "the stylus went on to a window of another thread";
        if (refused) {
            why_ = refused;
            return false;
        }
        Stylus action = message.message == WM_LBUTTONDOWN ? Stylus::Down
                        : message.message == WM_LBUTTONUP ? Stylus::Up
                                                          : Stylus::Move;
        message = StylusMessage(action, target, message.pt);
        return true;
    }

    // Once the stroke has been taken: empty when every point reached its window.
    std::string Why() {
        std::lock_guard<std::mutex> guard(lock_);
        return why_;
    }

  private:
    const std::size_t count_;
    const StrokePlan plan_;
    std::mutex lock_;
    std::size_t taken_ = 0;
    std::vector<POINT> points_;
    std::string why_;
};

} // namespace

std::string HiddenWindowReason(HWND window) {
    std::wstring title;
    ReadWindow(window, [&title](const WindowState& state) { title = state.text; });
    return "the window " + QuoteText(WideToUtf8(title)) + " is hidden and takes no input";
}

POINT StylusPosition() {
    std::uint64_t at = stylusAt.load();
    return {static_cast<LONG>(static_cast<std::int32_t>(at & 0xFFFFFFFF)),
            static_cast<LONG>(static_cast<std::int32_t>(at >> 32))};
}

bool StylusIsDown() {
    return stylusDown.load();
}

bool DeliverLift(std::string* why) {
    const POINT at = StylusPosition();
    HWND target = StylusTarget(at);
    if (RefusalOf(target)) {
        NoteStylus(Stylus::Up, at);
        return true;
    }
    return DeliverStylus(Stylus::Up, at, why);
}

POINT CentreOf(HWND window) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool DeliverStylus(Stylus action, POINT screen, std::string* why) {
    HWND target = StylusTarget(screen);
    if (const char* refused = RefusalOf(target)) {
        Say(why, refused);
        return false;
    }
    MSG message = StylusMessage(action, target, screen);
    return Queue(target, message.message, message.wParam, message.lParam, why);
}

bool DeliverStroke(const std::vector<POINT>& points, std::string* why) {
    if (points.empty())
        return true;
    HWND first = StylusTarget(points.front());
    if (const char* refused = RefusalOf(first)) {
        Say(why, refused);
        return false;
    }
    return DeliverPlannedStroke(
        first, points.size(),
        [&points](std::vector<POINT>& planned, std::string&) {
            planned = points;
            return true;
        },
        why);
}

bool DeliverPlannedStroke(HWND window, std::size_t count, StrokePlan plan, std::string* why,
                          Lift lift) {
    std::optional<DWORD> thread = ThreadOf(window);
    if (!thread) {
        Say(why, "the window is gone");
        return false;
    }
    auto stroke = std::make_shared<PendingStroke>(count, std::move(plan));
    std::vector<MSG> messages(lift == Lift::Yes ? count + 1 : count, MSG());
    messages.front().message = StylusMessageNumber(Stylus::Down);
    for (std::size_t at = 1; at < count; ++at)
        messages[at].message = StylusMessageNumber(Stylus::Move);
    if (lift == Lift::Yes)
        messages.back().message = StylusMessageNumber(Stylus::Up);
    if (!Handled(PostPendingInputWithSyncMarker(*thread, messages, stroke), why))
        return false;
    std::string refused = stroke->Why();
    if (!refused.empty() && why)
        *why = refused;
    return refused.empty();
}

bool DeliverTap(POINT screen, std::string* why) {
    return DeliverStroke({screen}, why);
}

bool DeliverKey(HWND topLevel, int virtualKey, bool down, std::string* why) {
    return QueueKey(topLevel, virtualKey, down, why, Wait::Handled);
}

bool DeliverKeyTo(HWND window, int virtualKey, bool down, std::string* why) {
    return Queue(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey), 0, why);
}

bool DeliverClose(std::string* why) {
    return QueueEscape(why, Wait::Handled);
}

bool QueueClose() {
    return QueueEscape(nullptr, Wait::Queued);
}

void DeliverWaitingClose(HWND shown) {
    bool waiting;
    {
        std::lock_guard<std::mutex> held(closeLock);
        waiting = closeWaiting;
        closeWaiting = false;
    }
    if (waiting && QueueKey(shown, VK_ESCAPE, true, nullptr, Wait::Queued))
        QueueKey(shown, VK_ESCAPE, false, nullptr, Wait::Queued);
}

} // namespace handheld::gwes
