// A request about a top-level window that names the window by its exact
// title instead of its handle, its one writer and its one reader:
//
//     {"titled", TITLE, VERB, ARGUMENTS...}
//
// A process answers it as it answers {VERB, HWND, ARGUMENTS...} for the
// first of its top-level windows, in the order it lists them, whose title is
// TITLE (UTF-8, as its window lines give it), and with kNoWindowTitled when
// it has none. A client that knows only the title, as the handheld command
// does, so needs one trip instead of a listing and then the request.
#pragma once

#include "remote/window_server.h"

#include <optional>
#include <string>
#include <vector>

namespace handheld::gwes {

// The reply's status when the process has no top-level window of the title.
constexpr int kNoWindowTitled = 2;

remote::Request TitledRequest(const std::string& title, const std::string& verb,
                              const std::vector<std::string>& arguments);

struct TitledRequestParts {
    std::string title;
    remote::Request request; // VERB, ARGUMENTS...: the window's handle is still to go in
};
// Nothing when `request` is no titled request, or one whose VERB is itself
// "titled".
std::optional<TitledRequestParts> ParseTitledRequest(const remote::Request& request);

// {VERB, handle, ARGUMENTS...}: the request for the window found.
remote::Request ForWindow(const TitledRequestParts& titled, const std::string& handle);

} // namespace handheld::gwes
