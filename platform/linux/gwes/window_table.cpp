/*
 * Keeps the state of this process's windows in one map under one lock, and answers lookups,
 * changes and parent or owner queries from it. Callbacks run while that lock is held, and it is
 * not recursive, so a callback must not call back into the table. Functions that return handles or
 * copies let go of the lock first, so a window may already be gone when the caller uses its
 * handle.
 */
#include "gwes/window_table.h"

#include "gwes/screen.h"

#include "base/process_id.h"

#include <map>
#include <mutex>

namespace handheld::gwes {

namespace {

struct Table {
    std::mutex lock;
    std::map<std::uintptr_t, WindowState> windows; // keyed by handle, so in creation order
    std::uintptr_t next = 0x10;
    pid_t pid = 0; // the process that numbered `next`; a forked child starts again
};

Table& Windows() {
    static Table* table = new Table; // outlives threads still running at exit
    return *table;
}

std::uintptr_t Key(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}

} // namespace

HWND AddWindow(WindowState state) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    pid_t pid = CurrentProcessId();
    // Also true for the first window of all, as pid starts at 0. In a forked child it drops the
    // inherited entries, whose handles carry the parent's process id.
    if (table.pid != pid) {
        table.pid = pid;
        table.windows.clear();
        table.next = 0x10;
    }
    // The process id fills the upper 32 bits, which is how ProcessOfWindow reads it back without
    // the table. For process 0x1234 the first handle is 0x123400000010 and the next
    // 0x123400000012.
    state.handle = reinterpret_cast<HWND>((static_cast<std::uintptr_t>(pid) << 32) |
                                          (table.next & 0xFFFFFFFF));
    table.next += 2;
    table.windows.emplace(Key(state.handle), state);
    NoteScreenChanged();
    return state.handle;
}

pid_t ProcessOfWindow(HWND window) {
    return static_cast<pid_t>(Key(window) >> 32);
}

bool IsLocalWindow(HWND window) {
    return window && ProcessOfWindow(window) == CurrentProcessId();
}

std::vector<HWND> RemoveWindow(HWND window) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<HWND> removed;
    if (!table.windows.count(Key(window)))
        return removed;
    // Collects the window, then whatever it parents or owns, at any depth; a window enters order
    // before its own dependants.
    std::vector<HWND> pending{window};
    std::vector<HWND> order;
    while (!pending.empty()) {
        HWND current = pending.back();
        pending.pop_back();
        order.push_back(current);
        for (const auto& entry : table.windows)
            if (entry.second.parent == current || entry.second.owner == current)
                pending.push_back(entry.second.handle);
    }
    // Walking backwards puts dependants first: if A has child B and B has child C, the result is
    // C, B, A. The caller gets handles whose state is already erased.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        table.windows.erase(Key(*it));
        removed.push_back(*it);
    }
    NoteScreenChanged();
    return removed;
}

std::optional<WindowState> FindWindowState(HWND window) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.windows.find(Key(window));
    if (found == table.windows.end())
        return std::nullopt;
    return found->second;
}

// Copies neither class name, text nor extra, unlike FindWindowState.
std::optional<WindowFacts> FindWindowFacts(HWND window) {
    std::optional<WindowFacts> facts;
    ReadWindow(window, [&facts](const WindowState& state) {
        facts.emplace();
        facts->handle = state.handle;
        facts->proc = state.proc;
        facts->thread = state.thread;
        facts->parent = state.parent;
        facts->owner = state.owner;
        facts->id = state.id;
        facts->style = state.style;
        facts->exStyle = state.exStyle;
        facts->rect = state.rect;
        facts->activated = state.activated;
    });
    return facts;
}

bool WindowExists(HWND window) {
    return ReadWindow(window, [](const WindowState&) {});
}

// The shared pointer keeps the extra alive for the caller even if the window is removed meanwhile.
std::shared_ptr<WindowExtra> FindWindowExtra(HWND window) {
    std::shared_ptr<WindowExtra> extra;
    ReadWindow(window, [&extra](const WindowState& state) { extra = state.extra; });
    return extra;
}

bool detail::ReadWindowState(HWND window, StateReader read, void* context) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.windows.find(Key(window));
    if (found == table.windows.end())
        return false;
    read(found->second, context);
    return true;
}

// A null parent means no filter, so child windows are offered to match too.
HWND detail::FirstWindowWhere(HWND parent, StateMatcher match, void* context) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    for (const auto& entry : table.windows)
        if ((!parent || entry.second.parent == parent) && match(entry.second, context))
            return entry.second.handle;
    return NULL;
}

bool UpdateWindow(HWND window, const std::function<void(WindowState&)>& change) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.windows.find(Key(window));
    if (found == table.windows.end())
        return false;
    change(found->second);
    NoteScreenChanged();
    return true;
}

// Bits in both masks end up set, since clearing comes first: style 5 with clear 4 and set 2
// becomes 3. Returns the style before the change, or nothing for an unknown window.
std::optional<DWORD> ChangeStyle(HWND window, DWORD clear, DWORD set) {
    std::optional<DWORD> old;
    UpdateWindow(window, [&](WindowState& state) {
        old = state.style;
        state.style = (state.style & ~clear) | set;
    });
    return old;
}

namespace {

// The windows, in creation order, whose state `keep` accepts.
std::vector<HWND> WindowsWhere(const std::function<bool(const WindowState&)>& keep) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<HWND> found;
    for (const auto& entry : table.windows)
        if (keep(entry.second))
            found.push_back(entry.second.handle);
    return found;
}

} // namespace

// A window is within itself. The climb follows parents only from WS_CHILD windows, so an owned
// window is not within its owner.
bool IsWithin(HWND window, HWND ancestor) {
    while (window) {
        if (window == ancestor)
            return true;
        std::optional<WindowFacts> facts = FindWindowFacts(window);
        window = facts && (facts->style & WS_CHILD) ? facts->parent : NULL;
    }
    return false;
}

// Without the null check, a null parent would match every window that has no parent.
std::vector<HWND> ChildrenOf(HWND parent) {
    return WindowsWhere([parent](const WindowState& s) { return parent && s.parent == parent; });
}

std::vector<HWND> OwnedWindows(HWND owner) {
    return WindowsWhere([owner](const WindowState& s) { return owner && s.owner == owner; });
}

std::vector<HWND> TopLevelWindows() {
    return WindowsWhere([](const WindowState& s) { return !(s.style & WS_CHILD); });
}

} // namespace handheld::gwes
