#include "display/dialog_font_check.h"

#include "display/dialog_font_cache.h"

#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace handheld::display {

namespace {

using Answer = std::shared_future<std::optional<DialogFontFace>>;

std::optional<DialogFontFace> CheckNow() {
    std::optional<std::filesystem::path> file = DialogFontCacheFile();
    return file ? ReadDialogFontCache(*file) : std::nullopt;
}

struct Ahead {
    std::mutex lock;
    bool asked = false; // made ahead or asked for: no check is made ahead any more
    Answer answer;      // the check made ahead, until its answer is taken
};

// Never destroyed: the thread checking may still run as the process exits
// (a second start hands over to the running copy without a window).
Ahead& TheCheckAhead() {
    static Ahead* ahead = new Ahead;
    return *ahead;
}

} // namespace

std::function<void()> DialogFontCheckAhead() {
    Ahead& ahead = TheCheckAhead();
    std::lock_guard<std::mutex> guard(ahead.lock);
    if (ahead.asked)
        return nullptr;
    auto promise = std::make_shared<std::promise<std::optional<DialogFontFace>>>();
    ahead.asked = true;
    ahead.answer = promise->get_future().share();
    return [promise] {
        try {
            promise->set_value(CheckNow());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
}

std::optional<DialogFontFace> RememberedDialogFont() {
    Answer answer;
    {
        Ahead& ahead = TheCheckAhead();
        std::lock_guard<std::mutex> guard(ahead.lock);
        ahead.asked = true;
        answer = std::exchange(ahead.answer, Answer());
    }
    if (answer.valid()) {
        try {
            return answer.get();
        } catch (const std::future_error&) {
            // dropped unrun: checked here after all
        }
    }
    return CheckNow();
}

} // namespace handheld::display
