#include "remote/titled_request.h"

namespace handheld::gwes {

namespace {

constexpr const char* kTitledVerb = "titled";

} // namespace

remote::Request TitledRequest(const std::string& title, const std::string& verb,
                              const std::vector<std::string>& arguments) {
    remote::Request request = {kTitledVerb, title, verb};
    request.insert(request.end(), arguments.begin(), arguments.end());
    return request;
}

std::optional<TitledRequestParts> ParseTitledRequest(const remote::Request& request) {
    if (request.size() < 3 || request[0] != kTitledVerb || request[2] == kTitledVerb)
        return std::nullopt;
    return TitledRequestParts{request[1], remote::Request(request.begin() + 2, request.end())};
}

remote::Request ForWindow(const TitledRequestParts& titled, const std::string& handle) {
    remote::Request request = titled.request;
    request.insert(request.begin() + 1, handle);
    return request;
}

} // namespace handheld::gwes
