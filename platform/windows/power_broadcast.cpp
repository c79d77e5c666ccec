/*
 * Turns a power broadcast into bytes and back, and sends it to the listener windows of one device.
 * The sender encodes once and passes the same bytes to each window in turn, adding up their
 * answers; the receiving side decodes them. The name's length is not written, as it follows from
 * the byte count.
 */
#include "power_broadcast.h"

#include <cstring>

namespace handheld::desktop {

namespace {

void PutWord(std::vector<BYTE>& bytes, DWORD word) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<BYTE>(word >> (8 * i)));
}

DWORD WordAt(const BYTE* bytes) {
    // Each byte is widened to DWORD before its shift, so a top byte of 0x80 or more does not shift
    // into an int's sign bit.
    return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
           static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

} // namespace

std::vector<BYTE> EncodePowerBroadcast(const PowerBroadcast& broadcast) {
    std::vector<BYTE> bytes;
    PutWord(bytes, broadcast.kind);
    PutWord(bytes, broadcast.flags);
    for (wchar_t c : broadcast.state) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
    }
    return bytes;
}

std::optional<PowerBroadcast> DecodePowerBroadcast(const void* data, std::size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // Eight bytes of kind and flags, then two for each character: 12 bytes carry a two-character
    // name, 13 are refused, and 518 is the most taken.
    if (!bytes || size < 8 || (size - 8) % 2 != 0 || (size - 8) / 2 > kMaxPowerStateName)
        return std::nullopt;
    PowerBroadcast broadcast;
    broadcast.kind = WordAt(bytes);
    broadcast.flags = WordAt(bytes + 4);
    for (std::size_t at = 8; at < size; at += 2)
        broadcast.state += static_cast<wchar_t>(bytes[at] | bytes[at + 1] << 8);
    return broadcast;
}

std::vector<PowerListener> PowerListeners(const std::wstring& device) {
    std::vector<PowerListener> listeners;
    HWND after = NULL;
    while ((after = FindWindowExW(HWND_MESSAGE, after, kPowerListenerClass, device.c_str()))) {
        DWORD process = 0;
        GetWindowThreadProcessId(after, &process);
        listeners.push_back(PowerListener{after, process});
    }
    return listeners;
}

std::size_t BroadcastPower(const std::wstring& device, const PowerBroadcast& broadcast) {
    std::vector<BYTE> bytes = EncodePowerBroadcast(broadcast);
    COPYDATASTRUCT copy = {};
    copy.dwData = kPowerBroadcastData;
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = bytes.data();
    std::size_t taken = 0;
    for (const PowerListener& listener : PowerListeners(device)) {
        DWORD_PTR result = 0;
        // Waits for each listener in turn, up to 5000 ms; one that hangs or fails adds nothing and
        // the rest are still tried.
        if (SendMessageTimeoutW(listener.window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                                SMTO_ABORTIFHUNG, 5000, &result))
            taken += result;
    }
    return taken;
}

} // namespace handheld::desktop
