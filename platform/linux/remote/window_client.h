// Calls to other processes' window servers (window_server.h), and the
// listing of the processes that serve.
#pragma once

#include "remote/request.h"

#include <optional>
#include <sys/types.h>
#include <vector>

namespace handheld::remote {

// The processes of the device that listen on a window server as this user,
// this one included when it serves, in increasing pid order; none when the
// device cannot be used (ExistingWindowsFolder says why) or does not exist.
// Sockets left by processes that are gone are removed on the way. A listed
// process may still not answer (it is stopped, say). Nothing is made.
std::vector<pid_t> WindowProcesses();

// Sends a request to the window server of process `pid` and waits at most
// `timeoutMs` (negative: no limit) for its reply. Nothing when the process
// does not answer: it is gone, serves no windows, runs as another user (its
// answers are not to be trusted), or did not reply in time. A request to this
// process goes straight to its handler.
std::optional<Reply> CallWindowProcess(pid_t pid, const Request& request, int timeoutMs = 10000);

} // namespace handheld::remote
