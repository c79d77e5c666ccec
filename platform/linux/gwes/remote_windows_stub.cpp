// TEMPORARY until the window server lands.
#include "gwes/remote_windows.h"
namespace handheld::gwes {
void EnsureWindowServer() {}
// An empty optional means no answer was had, which differs from an answer of NULL or FALSE, so a
// caller has to test it before reading the value.
std::optional<HWND> FindRemoteWindow(const std::wstring&, const std::wstring&) {
    return std::nullopt;
}
std::optional<BOOL> ShowRemoteWindow(HWND, int) {
    return std::nullopt;
}
std::optional<BOOL> SetRemoteForeground(HWND) {
    return std::nullopt;
}
std::optional<BOOL> IsRemoteWindowVisible(HWND) {
    return std::nullopt;
}
std::optional<LRESULT> SendRemoteMessage(HWND, UINT, WPARAM, LPARAM) {
    return std::nullopt;
}
} // namespace handheld::gwes
