// The device's processes reach each other's windows through window servers:
// every process with a top-level window listens on a Unix stream socket
// windows/<pid>.sock of the device directory and answers requests about its
// own windows. This is the transport only; gwes's handlers give the requests
// their meaning.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace handheld::gwes::remote {

// Status 0: the request was done; otherwise it failed and the body says why,
// in one line.
struct Reply {
    int status = 0;
    std::string body;
};

// The verb first, then its arguments; any bytes, empty strings included.
using Request = std::vector<std::string>;

// Runs on a thread of its own for each request (several at once), so it may
// block, and may itself call other processes.
using Handler = std::function<Reply(const Request&)>;

// The one dispatcher of this process's requests; set it before the server
// starts. A request that arrives while none is set fails.
void SetRequestHandler(Handler handler);

// Serves this process's windows from now until it ends; later calls do
// nothing. Called when the process creates its first top-level window. When
// the socket cannot be set up the process carries on unreachable, and says so
// once on stderr.
void StartWindowServer();

// The processes of the device that answer on a window server, this one
// included when it serves, in increasing pid order. Sockets left by processes
// that are gone are removed on the way.
std::vector<pid_t> WindowProcesses();

// Sends a request to the window server of process `pid` and waits at most
// `timeoutMs` (negative: no limit) for its reply. Nothing when the process
// does not answer: it is gone, serves no windows, or did not reply in time.
// A request to this process goes straight to its handler.
std::optional<Reply> CallWindowProcess(pid_t pid, const Request& request, int timeoutMs = 10000);

// The most a request or a reply may hold, framing included.
constexpr std::size_t kMaxMessageBytes = 1 << 20;

} // namespace handheld::gwes::remote
