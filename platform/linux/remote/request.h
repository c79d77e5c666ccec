// What travels between a window server and its clients: a request, its
// reply, and the most either may hold.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace handheld::remote {

// The verb first, then its arguments; any bytes, empty strings included.
using Request = std::vector<std::string>;

// Status 0: the request was done; otherwise it failed and the body says why,
// in one line: kReplyMisfit when the request's own arguments do not fit the
// window (a position outside a trackbar's range), which is the caller's
// mistake and not the window's state.
constexpr int kReplyFailed = 1;
constexpr int kReplyMisfit = 2;

struct Reply {
    int status = 0;
    std::string body;
};

// The most a request may hold, framing included: a verb and a few strings,
// none of them long (a window's title, a control's text).
constexpr std::size_t kMaxRequestBytes = 64 << 10;
// The most a reply may hold, framing included: room for the screen as a PNG.
constexpr std::size_t kMaxReplyBytes = 1 << 20;

} // namespace handheld::remote
