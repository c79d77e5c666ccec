#include "display/scene.h"

#include "gwes/thread_queue.h"
#include "gwes/window_class.h"
#include "gwes/window_table.h"
#include "shell/menu_bar.h"

#include <commctrl.h>

#include <algorithm>
#include <map>

namespace handheld::display {

namespace {

using gwes::WindowState;

ControlKind KindOf(const WindowState& state) {
    if (gwes::SameText(state.className, L"static"))
        return (state.style & gwes::kStaticTypeMask) == gwes::kIconStatic ? ControlKind::Icon
                                                                          : ControlKind::Static;
    if (gwes::SameText(state.className, TRACKBAR_CLASSW))
        return ControlKind::Trackbar;
    if (!gwes::SameText(state.className, L"button"))
        return ControlKind::Other;
    switch (state.style & 0x0F) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        return ControlKind::PushButton;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return ControlKind::CheckBox;
    default:
        return ControlKind::Other;
    }
}

// Runs on the window's own thread: the controls answer their queries there
// directly, between two of the messages that change them.
void AddControls(SceneWindow& window, HWND parent) {
    for (HWND child : gwes::ChildrenOf(parent)) {
        std::optional<WindowState> state = gwes::FindWindowState(child);
        if (!state || !(state->style & WS_VISIBLE))
            continue;
        SceneControl control;
        control.handle = child;
        control.id = static_cast<short>(state->id);
        control.kind = KindOf(*state);
        control.style = state->style;
        GetWindowRect(child, &control.rect);
        control.text = state->text;
        control.enabled = !(state->style & WS_DISABLED);
        control.focused = gwes::ThreadFocus() == child;
        if (control.kind == ControlKind::PushButton || control.kind == ControlKind::CheckBox) {
            LRESULT buttonState = SendMessageW(child, BM_GETSTATE, 0, 0);
            control.check = static_cast<int>(buttonState & 3);
            control.pushed = (buttonState & BST_PUSHED) != 0;
            control.defaultButton = (state->style & 0x0F) == BS_DEFPUSHBUTTON;
        } else if (control.kind == ControlKind::Icon) {
            control.icon = gwes::StaticIconOf(child);
        } else if (control.kind == ControlKind::Trackbar) {
            control.minimum = static_cast<int>(SendMessageW(child, TBM_GETRANGEMIN, 0, 0));
            control.maximum = static_cast<int>(SendMessageW(child, TBM_GETRANGEMAX, 0, 0));
            control.position = static_cast<int>(SendMessageW(child, TBM_GETPOS, 0, 0));
        }
        window.controls.push_back(control);
        AddControls(window, child);
    }
}

void FillWindow(SceneWindow& window, const WindowState& state) {
    window.handle = state.handle;
    window.title = state.text;
    window.rect = state.rect; // a top-level window's place is on the screen
    if (state.owner && shell::MenuBarOf(state.owner) == state.handle) {
        window.kind = WindowKind::SoftKeyBar;
        shell::SoftKeys keys = shell::SoftKeysOf(state.handle);
        if (keys.left)
            window.leftKey = keys.left->text;
        if (keys.right)
            window.rightKey = keys.right->text;
        return;
    }
    window.framed = IsFramed(window.rect);
    AddControls(window, state.handle);
}

} // namespace

bool IsFramed(const RECT& rect) {
    RECT work = gwes::WorkArea();
    return rect.left > work.left || rect.top > work.top || rect.right < work.right ||
           rect.bottom < work.bottom;
}

std::optional<Scene> GatherScene(int timeoutMs) {
    std::map<HWND, WindowState> states;
    std::vector<WindowState> shown;
    for (HWND window : gwes::TopLevelWindows())
        if (std::optional<WindowState> state = gwes::FindWindowState(window)) {
            states[window] = *state;
            if (state->style & WS_VISIBLE)
                shown.push_back(*state);
        }

    // Windows stack in the order they came to the front; one that never did
    // (a soft-key bar) lies just above its owner, and is not seen while its
    // owner is hidden.
    struct Layer {
        WindowState state;
        std::uint64_t rank;
    };
    std::vector<Layer> layers;
    for (const WindowState& state : shown) {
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
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layer& a, const Layer& b) { return a.rank < b.rank; });

    Scene scene;
    scene.units = gwes::DialogBaseUnits();
    scene.windows.resize(layers.size());
    std::map<DWORD, std::vector<size_t>> byThread;
    for (size_t i = 0; i < layers.size(); ++i)
        byThread[layers[i].state.thread].push_back(i);
    for (const auto& [thread, indices] : byThread) {
        bool answered = false;
        gwes::RunOnThread(
            thread,
            [&, &indices = indices] {
                for (size_t i : indices)
                    FillWindow(scene.windows[i], layers[i].state);
                answered = true;
                return LRESULT(0);
            },
            static_cast<DWORD>(timeoutMs));
        if (!answered)
            return std::nullopt;
    }
    if (HWND front = gwes::FrontWindow())
        if (auto state = states.find(front); state != states.end())
            scene.title = state->second.text;
    return scene;
}

} // namespace handheld::display
