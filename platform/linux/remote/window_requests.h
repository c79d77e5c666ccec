// The answers this process gives about its own windows, and how window
// handles are written in requests: "0x" and the handle in lower-case hex.
#pragma once

#include "remote/request.h"

#include <windows.h>

#include <functional>
#include <string>

namespace handheld::remote {

Reply AnswerWindowRequest(const Request& request);
// Whether answering `request` may wait on a window's thread or another
// process: all but the listing of the top-level windows and a find, which
// read the window table alone.
bool RequestMayBlock(const Request& request);

// Requests that services above gwes answer, each under its verb: about the
// whole process, as the display answers {"screenshot"}, or about one of its
// windows, as the shell answers {"softkey", WINDOW, SIDE}, called with the
// window already found. A service names its verbs once, before its first
// window exists.
using RequestAnswer = std::function<Reply(const Request& request)>;
using WindowVerbAnswer = std::function<Reply(HWND window, const Request& request)>;
void AnswerVerb(const std::string& verb, RequestAnswer answer);
void AnswerWindowVerb(const std::string& verb, WindowVerbAnswer answer);

std::string FormatWindowHandle(HWND window);
HWND ParseWindowHandle(const std::string& text); // null when it is not a number

} // namespace handheld::remote
