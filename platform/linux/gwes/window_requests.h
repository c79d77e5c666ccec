// The answers this process gives about its own windows, and how window
// handles are written in requests: "0x" and the handle in lower-case hex.
#pragma once

#include "gwes/remote/window_server.h"

#include <windows.h>

#include <functional>
#include <string>

namespace handheld::gwes {

remote::Reply AnswerWindowRequest(const remote::Request& request);

// A request about one of this process's windows that a service above gwes
// answers, as the shell answers {"softkey", WINDOW, SIDE}: the service names
// its verb once, and is called with the window already found.
using WindowVerbAnswer = std::function<remote::Reply(HWND window, const remote::Request& request)>;
void AnswerWindowVerb(const std::string& verb, WindowVerbAnswer answer);

std::string FormatWindowHandle(HWND window);
HWND ParseWindowHandle(const std::string& text); // null when it is not a number

} // namespace handheld::gwes
