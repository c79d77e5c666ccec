// The device's processes reach each other's windows through window servers:
// every process with a top-level window listens on a Unix stream socket
// windows/<pid>.sock of the device directory and answers requests about its
// own windows. This is the transport only; gwes's handlers give the requests
// their meaning.
#pragma once

#include <filesystem>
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

// Runs on one of the server's few threads (several requests at once), so it
// may block, and may itself call other processes; while every handler is
// busy, further requests wait their turn.
using Handler = std::function<Reply(const Request&)>;

// Whether the handler answers a request at once: from what the process holds
// under short locks, waiting on no window's thread and no other process (a
// listing of its windows, say). The server's thread that read such a request
// answers it before it reads on, and wakes no other thread for it.
using AnsweredAtOnce = std::function<bool(const Request&)>;

// The one dispatcher of this process's requests, and which of them it
// answers at once (none when not given); set it before the server starts. A
// request that arrives while none is set fails.
void SetRequestHandler(Handler handler, AnsweredAtOnce atOnce = nullptr);

// Serves this process's windows from now until it ends; later calls do
// nothing. Called when the process creates its first top-level window. When
// the socket cannot be set up the process carries on unreachable, and says so
// once on stderr.
//
// The server is bounded: a fixed pool of threads takes requests, at most
// kMaxConnections connections at once (a new one pushes out the one that has
// been silent longest while sending its request), and never so many that
// the process has fewer than 16 descriptors left for its own files; it
// drops a client silent for kSilenceMs while sending its request or taking
// its reply, and refuses a request frame beyond kMaxRequestBytes with an
// error reply. A request whose client has closed its connection by the time
// it is read (the client gave up waiting) is not done. Clients of another
// user are closed without a word.
void StartWindowServer();

// Tells whoever watches the device's windows folder (`handheld wait`) that
// this process's top-level windows have changed: one made or destroyed,
// shown or hidden, or retitled. The socket's times are touched, which the
// kernel reports to whoever watches the folder; nothing happens in a process
// that does not serve.
void AnnounceWindowsChanged();

// The device's folder of window servers' sockets, made when missing (a
// server's). Throws std::runtime_error, saying why, when the device cannot
// be used (base/device_directory.h).
std::filesystem::path WindowsFolder();
// The same for clients, which make nothing: none when the device, or its
// folder, does not exist yet (no process of it has served windows).
std::optional<std::filesystem::path> ExistingWindowsFolder();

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

// The most a request may hold, framing included: a verb and a few strings,
// none of them long (a window's title, a control's text).
constexpr std::size_t kMaxRequestBytes = 64 << 10;
// The most a reply may hold, framing included: room for the screen as a PNG.
constexpr std::size_t kMaxReplyBytes = 1 << 20;
// Connections a server serves at once, and how long a client may keep it
// waiting for the next byte of its request or take to make room for the
// next bytes of its reply.
constexpr std::size_t kMaxConnections = 64;
constexpr int kSilenceMs = 2000;

} // namespace handheld::gwes::remote
