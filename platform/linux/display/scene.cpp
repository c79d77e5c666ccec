/*
 * Turns gwes's snapshot of the screen into the display's own Scene. GatherScene takes the snapshot
 * once and hands each window to WindowOf, which either reads a bar's soft-key labels or passes
 * each control to ControlOf. ControlOf settles the kind first, because the kind decides which
 * state fields are filled; the others keep their defaults.
 */
#include "display/scene.h"

#include "gwes/screen_snapshot.h"
#include "gwes/window_class.h"
#include "shell/menu_bar.h"

#include <commctrl.h>

namespace handheld::display {

namespace {

ControlKind KindOf(const gwes::ControlSnapshot& control) {
    if (gwes::SameText(control.className, L"static"))
        return (control.style & gwes::kStaticTypeMask) == gwes::kIconStatic ? ControlKind::Icon
                                                                            : ControlKind::Static;
    if (gwes::SameText(control.className, TRACKBAR_CLASSW))
        return ControlKind::Trackbar;
    if (!gwes::SameText(control.className, L"button"))
        return ControlKind::Other;
    // The low four bits hold the button's type, so radio buttons and group boxes end as Other.
    switch (control.style & 0x0F) {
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

SceneControl ControlOf(const gwes::ControlSnapshot& snapshot) {
    SceneControl control;
    control.handle = snapshot.handle;
    control.id = snapshot.id;
    control.kind = KindOf(snapshot);
    control.style = snapshot.style;
    control.rect = snapshot.rect;
    control.text = snapshot.text;
    control.enabled = !(snapshot.style & WS_DISABLED);
    control.focused = snapshot.focused;
    if (control.kind == ControlKind::PushButton || control.kind == ControlKind::CheckBox) {
        // The low two bits are the check state and BST_PUSHED is a separate bit, 4: a checked box
        // held down has 5, giving check 1 and pushed true.
        control.check = static_cast<int>(snapshot.buttonState & 3);
        control.pushed = (snapshot.buttonState & BST_PUSHED) != 0;
        control.defaultButton = (snapshot.style & 0x0F) == BS_DEFPUSHBUTTON;
    } else if (control.kind == ControlKind::Icon) {
        control.icon = snapshot.icon;
    } else if (control.kind == ControlKind::Trackbar) {
        control.minimum = snapshot.minimum;
        control.maximum = snapshot.maximum;
        control.position = snapshot.position;
    }
    return control;
}

SceneWindow WindowOf(const gwes::WindowSnapshot& snapshot) {
    SceneWindow window;
    window.handle = snapshot.handle;
    window.title = snapshot.title;
    window.rect = snapshot.rect;
    // A bar is known only through its owner, so a window without one is treated as an ordinary
    // window. The bar's early return leaves framed false and controls empty.
    if (snapshot.owner && shell::MenuBarOf(snapshot.owner) == snapshot.handle) {
        window.kind = WindowKind::SoftKeyBar;
        shell::SoftKeys keys = shell::SoftKeysOf(snapshot.handle);
        if (keys.left)
            window.leftKey = keys.left->text;
        if (keys.right)
            window.rightKey = keys.right->text;
        return window;
    }
    window.framed = IsFramed(window.rect);
    for (const gwes::ControlSnapshot& control : snapshot.controls)
        window.controls.push_back(ControlOf(control));
    return window;
}

} // namespace

bool IsFramed(const RECT& rect) {
    RECT work = gwes::WorkArea();
    // One edge inside the work area is enough; a window that meets or passes it on all four sides
    // is not framed.
    return rect.left > work.left || rect.top > work.top || rect.right < work.right ||
           rect.bottom < work.bottom;
}

std::optional<Scene> GatherScene(int timeoutMs) {
    std::optional<gwes::ScreenSnapshot> screen = gwes::SnapshotScreen(timeoutMs);
    if (!screen)
        return std::nullopt;
    Scene scene;
    scene.title = screen->title;
    scene.units = screen->units;
    for (const gwes::WindowSnapshot& window : screen->windows)
        scene.windows.push_back(WindowOf(window));
    return scene;
}

} // namespace handheld::display
