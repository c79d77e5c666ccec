// This process's window server: it listens on its socket in the device's
// windows folder (window_sockets.h) and answers other processes' requests
// about its own windows. This is the transport only; gwes's handlers give the
// requests their meaning. Other processes are called through
// window_client.h.
#pragma once

#include "remote/request.h"

#include <functional>
#include <optional>

namespace handheld::remote {

// Answers one request; it never throws. It may run on several of the
// server's threads at once.
using Handler = std::function<Reply(const Request&)>;

// Whether answering a request may block: wait on a window's thread, or call
// another process. Those run on the server's few workers, which may block as
// long as they need; the rest (a listing of the windows, say, from what the
// process holds under short locks) are answered on the thread that reads
// them, before it reads on.
using MayBlock = std::function<bool(const Request&)>;

// The one dispatcher of this process's requests, and which of them may block
// (every one when not given); set it before the server starts. A request
// that arrives while none is set fails.
void SetRequestHandler(Handler handler, MayBlock mayBlock = nullptr);

// The handler's reply to a request of this process's own; nothing when no
// handler is set.
std::optional<Reply> AnswerOwnRequest(const Request& request);

// Serves this process's windows from now until it ends; later calls do
// nothing. Called when the process creates its first top-level window. When
// the socket cannot be set up the process carries on unreachable, and says so
// once on stderr.
//
// The server is bounded: a fixed set of threads takes requests, at most
// kMaxConnections connections at once (a new one pushes out the one that has
// been silent longest while sending its request), and never so many that
// the process has fewer than 16 descriptors left for its own files; it
// drops a client silent for kSilenceMs while sending its request or taking
// its reply, and refuses a request frame beyond kMaxRequestBytes with an
// error reply. A request whose client has closed its connection by the time
// it would be answered (the client gave up waiting) is not done. Clients of
// another user are closed without a word.
void StartWindowServer();

// Tells whoever watches the device's windows folder (`handheld wait`) that
// this process's top-level windows have changed: one made or destroyed,
// shown or hidden, or retitled. The socket's times are touched, which the
// kernel reports to whoever watches the folder; nothing happens in a process
// that does not serve.
void AnnounceWindowsChanged();

// Connections a server serves at once, and how long a client may keep it
// waiting for the next byte of its request or take to make room for the
// next bytes of its reply.
constexpr std::size_t kMaxConnections = 64;
constexpr int kSilenceMs = 2000;

} // namespace handheld::remote
