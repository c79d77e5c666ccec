// The desktop displays the environment names (WAYLAND_DISPLAY, DISPLAY),
// and whether anything answers at them: what the desktop window says when
// it cannot be opened, so that a display named but not there is told as
// that, with its name, rather than as whatever the window library makes of
// it ("x11 not available"). While a window opens only the Wayland socket
// is asked after, since the Wayland library prints its own reason for one it
// cannot reach; an X display's failure is only explained.
#pragma once

#include <optional>
#include <string>

namespace handheld::display {

// Where the X server of a display name ([host]:number[.screen]) listens: on
// this machine, the socket of its number (or the socket a path names);
// elsewhere, TCP port 6000 + number on its host. Nothing for a name that is
// none.
struct XServerAddress {
    bool local = true;
    std::string host;   // when not local
    std::string socket; // when local: a socket's path, else the number's
    int number = 0;
};
std::optional<XServerAddress> XServerOf(const std::string& display);

// Whether a connection to the display is taken; for a name that is none, or
// a host that is not found, nothing answers there either.
bool XServerAnswers(const std::string& display);
// `name` as WAYLAND_DISPLAY holds it: a socket in XDG_RUNTIME_DIR, or a path.
bool WaylandAnswers(const std::string& name);

// Why no desktop window could be opened, as a user would want it said: the
// displays named at which nothing answers, or, where one does, the window
// library's own reason (`libraryError`) with the display it was about.
std::string WhyNoDesktopWindow(const std::string& libraryError);

} // namespace handheld::display
