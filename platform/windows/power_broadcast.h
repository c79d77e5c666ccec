// A power broadcast from a driver to the processes of the Windows build's
// device: how it travels and who takes it. Each process with a power
// notification registration keeps a listener, a message-only window of the
// class below named after its device (power_notifications.cpp); the sender
// finds every listener of the device and sends each the broadcast as
// WM_COPYDATA, which the system copies across processes. A listener answers
// with how many of its process's queues took it, once they have it, as the
// handheld's power manager returns once the broadcasts are in the queues.
//
// The data: the kind (a PBT_ value), the flags (POWER_STATE_...), and the
// power state's name in UTF-16, all little-endian. Encode and Decode are its
// one writer and one parser.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace handheld::desktop {

constexpr wchar_t kPowerListenerClass[] = L"HandheldPowerListener";
// COPYDATASTRUCT.dwData of a broadcast.
constexpr ULONG_PTR kPowerBroadcastData = 0x50574252; // "PWBR"
constexpr std::size_t kMaxPowerStateName = 255;

struct PowerBroadcast {
    DWORD kind = 0;
    DWORD flags = 0;
    std::wstring state;
};

std::vector<BYTE> EncodePowerBroadcast(const PowerBroadcast& broadcast);
// Nothing when the bytes are not a broadcast (too short, a name too long).
std::optional<PowerBroadcast> DecodePowerBroadcast(const void* data, std::size_t size);

// The device's listeners, with the process of each.
struct PowerListener {
    HWND window;
    DWORD process;
};
std::vector<PowerListener> PowerListeners(const std::wstring& device);

// Sends the broadcast to every listener of the device; how many queues took
// it in all.
std::size_t BroadcastPower(const std::wstring& device, const PowerBroadcast& broadcast);

} // namespace handheld::desktop
