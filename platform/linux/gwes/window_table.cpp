#include "gwes/window_table.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace handheld::gwes {

namespace {

struct Table {
    std::mutex lock;
    std::map<std::uintptr_t, WindowState> windows; // keyed by handle, so creation order
    std::uintptr_t next = 0x10000;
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
    state.handle = reinterpret_cast<HWND>(table.next);
    table.next += 2;
    table.windows.emplace(Key(state.handle), state);
    return state.handle;
}

std::vector<HWND> RemoveWindow(HWND window) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<HWND> removed;
    if (!table.windows.count(Key(window)))
        return removed;
    // Depth first, children before their parent.
    std::vector<HWND> pending{window};
    std::vector<HWND> order;
    while (!pending.empty()) {
        HWND current = pending.back();
        pending.pop_back();
        order.push_back(current);
        for (const auto& [key, state] : table.windows)
            if (state.parent == current)
                pending.push_back(state.handle);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        table.windows.erase(Key(*it));
        removed.push_back(*it);
    }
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

std::optional<DWORD> ChangeStyle(HWND window, DWORD clear, DWORD set) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.windows.find(Key(window));
    if (found == table.windows.end())
        return std::nullopt;
    DWORD old = found->second.style;
    found->second.style = (old & ~clear) | set;
    return old;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    Table& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<HWND> children;
    for (const auto& [key, state] : table.windows)
        if (state.parent == parent)
            children.push_back(state.handle);
    return children;
}

} // namespace handheld::gwes
