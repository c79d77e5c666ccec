/*
 * Copies the shown top-level windows and their controls into plain structures for drawing.
 * SnapshotScreen reads the window table, orders the windows by when they came to the front, then
 * runs one job on each window thread to fill in the controls. The jobs write into the result by
 * reference, so the list of windows gets its full size before the first job starts. One thread
 * that does not answer makes the whole snapshot empty.
 */
#include "gwes/screen_snapshot.h"

#include "gwes/thread_queue.h"
#include "gwes/window_class.h"
#include "gwes/window_table.h"

#include <commctrl.h>

#include <algorithm>
#include <map>

namespace handheld::gwes {

namespace {

// On the window's own thread: the controls answer their queries there
// directly.
void AddControls(WindowSnapshot& window, HWND parent) {
    for (HWND child : ChildrenOf(parent)) {
        std::optional<WindowState> state = FindWindowState(child);
        // Skipping a hidden control also skips the recursion below, so its children are left out
        // even if their own style says visible.
        if (!state || !(state->style & WS_VISIBLE))
            continue;
        ControlSnapshot control;
        control.handle = child;
        // The cast restores the sign of a 16-bit id: 0xFFFF, usual for labels, becomes -1.
        control.id = static_cast<short>(state->id);
        control.className = state->className;
        control.style = state->style;
        GetWindowRect(child, &control.rect);
        control.text = state->text;
        control.focused = ThreadFocus() == child;
        if (SameText(state->className, L"button")) {
            control.buttonState = SendMessageW(child, BM_GETSTATE, 0, 0);
        } else if (SameText(state->className, TRACKBAR_CLASSW)) {
            control.minimum = static_cast<int>(SendMessageW(child, TBM_GETRANGEMIN, 0, 0));
            control.maximum = static_cast<int>(SendMessageW(child, TBM_GETRANGEMAX, 0, 0));
            control.position = static_cast<int>(SendMessageW(child, TBM_GETPOS, 0, 0));
        } else if (SameText(state->className, L"static") &&
                   (state->style & kStaticTypeMask) == kIconStatic) {
            control.icon = StaticIconOf(child);
        }
        window.controls.push_back(control);
        AddControls(window, child);
    }
}

} // namespace

std::optional<ScreenSnapshot> SnapshotScreen(int timeoutMs) {
    std::map<HWND, WindowState> states;
    std::vector<WindowState> shown;
    for (HWND window : TopLevelWindows())
        if (std::optional<WindowState> state = FindWindowState(window)) {
            states[window] = *state;
            if (state->style & WS_VISIBLE)
                shown.push_back(*state);
        }

    struct Layer {
        WindowState state;
        std::uint64_t rank;
    };
    std::vector<Layer> layers;
    for (const WindowState& state : shown) {
        // A window that was never in front takes its owner's rank. Without an owner it goes to the
        // bottom with rank 0; with a hidden or unlisted owner it gets no layer.
        if (state.activated) {
            layers.push_back({state, state.activated});
            continue;
        }
        auto owner = states.find(state.owner);
        if (!state.owner)
            layers.push_back({state, 0});
        else if (owner != states.end() && (owner->second.style & WS_VISIBLE))
            layers.push_back({state, owner->second.activated});
    }
    // An owned bar has the same rank as its owner, so the sort has to be stable: the two keep the
    // order in which TopLevelWindows gave them.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layer& a, const Layer& b) { return a.rank < b.rank; });

    ScreenSnapshot screen;
    screen.units = DialogBaseUnits();
    screen.windows.resize(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const WindowState& state = layers[i].state;
        WindowSnapshot& window = screen.windows[i];
        window.handle = state.handle;
        window.owner = state.owner;
        window.className = state.className;
        window.title = state.text;
        window.rect = state.rect; // a top-level window's place is on the screen
    }
    // Grouping by thread means a thread with several windows is waited for once, and reads the
    // controls of them all in one job.
    std::map<DWORD, std::vector<std::size_t>> byThread;
    for (std::size_t i = 0; i < layers.size(); ++i)
        byThread[layers[i].state.thread].push_back(i);
    for (const auto& [thread, indices] : byThread) {
        // Set inside the job, so it still is false if the job did not run; the job's own result of
        // 0 tells nothing.
        bool answered = false;
        RunOnThread(
            thread,
            [&, &indices = indices] {
                for (std::size_t i : indices)
                    AddControls(screen.windows[i], screen.windows[i].handle);
                answered = true;
                return LRESULT(0);
            },
            static_cast<DWORD>(timeoutMs));
        if (!answered)
            return std::nullopt;
    }
    // The title comes from the states read at the start. If the front window was not among them,
    // or there is none, the title stays empty.
    if (HWND front = FrontWindow())
        if (auto state = states.find(front); state != states.end())
            screen.title = state->second.text;
    return screen;
}

std::optional<FrontSnapshot> SnapshotFront() {
    HWND front = FrontWindow();
    std::optional<WindowState> state = FindWindowState(front);
    if (!front || !state)
        return std::nullopt;
    return FrontSnapshot{front, state->activated};
}

} // namespace handheld::gwes
