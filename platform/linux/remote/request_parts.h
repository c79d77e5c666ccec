// The words of the window requests' replies, and the reading of their
// arguments, as every answer of the table in window_requests.cpp takes them.
#pragma once

#include "remote/request.h"

#include <windows.h>

#include <optional>
#include <string>

namespace handheld::remote {

Reply Done(const std::string& body = "");
Reply Failed(const std::string& why);
Reply Misfit(const std::string& why);           // the request's arguments do not fit the window
Reply Outcome(bool ok, const std::string& why); // Done when ok, else Failed(why)

// A text quoted as window lines quote it, and lower-cased, in UTF-8.
std::string Quoted(const std::wstring& text);
std::string Lower(const std::wstring& text);

// A number in decimal or, with 0x, in hex: all of `text`.
bool ParseNumber(const std::string& text, long long& value);
// A message parameter: any 64-bit pattern, as a signed decimal or in hex
// (the handheld command sends negative ones as their two's complement).
bool ParseParameter(const std::string& text, unsigned long long& value);

// The control of `window` whose id `text` gives; nothing, and `why`, when
// it is no id or the window has no such control.
std::optional<HWND> NamedControl(HWND window, const std::string& text, std::string& why);

// A window's class, lower-cased, and its text, quoted.
std::string ClassOf(HWND window);
std::string TextOf(HWND window);

} // namespace handheld::remote
