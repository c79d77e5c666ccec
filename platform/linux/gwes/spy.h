// The message spy, as every process takes part in it (the CE remote tools'
// Spy++; `handheld spy` is the one who listens). A spy listens on a socket
// spy/NAME.sock of the device, beside spy/NAME.title, which holds the title
// of the top-level window it watches. A process finds the spies there when it
// first makes a top-level window or calls a function that names a window
// (FindWindowW, MessageBoxW), and again whenever it is asked (the request
// {"spy"} a new spy sends every process that serves windows); from then on
// it writes a line (formats/spy_line.h) to each spy for every message that a
// window of that title, or one of its controls, receives, and for every such
// call, as it happens, on the thread it happens on. A spy whose socket has
// no room for a line loses it, and is told how many it lost; one that has
// gone is forgotten. With no spy listening, each message costs one load.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace handheld::gwes {

namespace detail {
extern std::atomic<bool> spiesListening;
}

inline bool Spying() {
    return detail::spiesListening.load(std::memory_order_relaxed);
}

// Looks for the device's spies, once in the process's life; the hooks
// below do nothing until it has run.
void LookForSpiesOnce();
// Looks for spies not yet heard of, as a new spy asks every process to.
void LookForSpies();

// A message or a call as its S or C line named it, for its R line.
struct SpiedLine {
    std::uint64_t number = 0; // 0: no spy heard of it
    std::string window, name;
};

// Write the line of a message sent to `window`, just before its procedure
// runs, and that of its answer, just after.
SpiedLine SpySent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SpyReturned(const SpiedLine& sent, LRESULT result);
// Write the line of a message the thread has taken from its queue.
void SpyPosted(const MSG& message);
// Write the line of a call that names the window titled `title`, with its
// parameters' words, and that of its answer.
SpiedLine SpyCall(const char* function, const std::wstring& title,
                  const std::vector<std::string>& parameters);
void SpyCallReturned(const SpiedLine& call, const std::string& result);

} // namespace handheld::gwes
