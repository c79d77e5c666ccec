// The answers this process gives about its own windows, and how window
// handles are written in requests: "0x" and the handle in lower-case hex.
#pragma once

#include "gwes/remote/window_server.h"

#include <windows.h>

#include <string>

namespace handheld::gwes {

remote::Reply AnswerWindowRequest(const remote::Request& request);

std::string FormatWindowHandle(HWND window);
HWND ParseWindowHandle(const std::string& text); // null when it is not a number

} // namespace handheld::gwes
