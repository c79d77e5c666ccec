// What the layer writes in the device's journal (device_memory.h) of what
// the program receives and asks, for the driver that compares it with the
// handheld's (tools/wine-driver): the lines the handheld's message spy would
// write of the program's dialog, each after "spy " (formats/spy_line.h): every
// message the program's dialog procedure receives, and every FindWindowW and
// MessageBoxW it calls, with its answer; the dialog's controls as it opened,
// each after "layout " (formats/layout_line.h); and the keys of each soft-key
// bar made, each after "softkey " (formats/soft_key_line.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace handheld::desktop {

std::string Utf8(const wchar_t* text);

// A message the program's dialog procedure is about to receive.
void JournalMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The dialog's controls, as the dialog stands.
void JournalLayout(HWND dialog);
void JournalSoftKey(bool right, UINT id, const std::wstring& label);
// A call and its answer.
void JournalCall(const char* function, const std::vector<std::string>& parameters,
                 const std::string& result);

} // namespace handheld::desktop
