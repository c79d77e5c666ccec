// Requests arrive on the window server's threads; the scene is read on the
// windows' own threads, and the stylus goes through gwes's input path.
#include "display/display_requests.h"

#include "display/display.h"
#include "display/painter.h"
#include "display/png_encoder.h"
#include "gwes/input.h"
#include "remote/window_requests.h"
#include "gwes/screen_snapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace handheld::display {

namespace {

using remote::Reply;
using remote::Request;

// Long enough for any handling the program does, as the input path waits.
constexpr int kAnswerWithinMs = 10000;

Reply Done(const std::string& body = "") {
    return Reply{0, body};
}
Reply Failed(const std::string& why) {
    return Reply{1, why};
}

std::optional<int> Coordinate(const std::string& text, int limit) {
    try {
        size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0 && value < limit)
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The points of a request, from `first` on, in x, y pairs.
std::optional<std::vector<POINT>> Points(const Request& request, size_t first) {
    std::vector<POINT> points;
    for (size_t i = first; i + 1 < request.size(); i += 2) {
        std::optional<int> x = Coordinate(request[i], gwes::kScreenWidth);
        std::optional<int> y = Coordinate(request[i + 1], gwes::kScreenHeight);
        if (!x || !y)
            return std::nullopt;
        points.push_back({*x, *y});
    }
    return points;
}

// "STAMP HWND": when the front window came to the front, and which it is.
Reply Screen() {
    std::optional<gwes::FrontSnapshot> front = gwes::SnapshotFront();
    if (!front)
        return Failed("no window is shown");
    return Done(std::to_string(front->activated) + " " + remote::FormatWindowHandle(front->window));
}

Reply Screenshot() {
    std::optional<Scene> scene = GatherScene(kAnswerWithinMs);
    if (!scene)
        return Failed("the program did not come round to showing its windows within 10 seconds");
    if (scene->windows.empty())
        return Failed("no window is shown");
    std::string png = EncodePng(Paint(*scene, TheDialogFont()));
    if (png.empty())
        return Failed("the screen could not be encoded as PNG");
    return Done(png);
}

// {"tap", X, Y} or {"drag", X1, Y1, X2, Y2}
Reply Stylus(const Request& request) {
    bool tap = request[0] == "tap";
    std::optional<std::vector<POINT>> points = Points(request, 1);
    if (request.size() != (tap ? 3u : 5u) || !points)
        return Failed(request[0] + " takes " + (tap ? "X Y" : "X1 Y1 X2 Y2") +
                      " on the screen, 0..239 across and 0..319 down");
    std::string why;
    bool ok = tap ? gwes::DeliverTap((*points)[0], &why)
                  : gwes::DeliverStylus(gwes::Stylus::Down, (*points)[0], &why) &&
                        gwes::DeliverStylus(gwes::Stylus::Move, (*points)[1], &why) &&
                        gwes::DeliverStylus(gwes::Stylus::Up, (*points)[1], &why);
    return ok ? Done() : Failed(why);
}

} // namespace

Reply AnswerDisplayRequest(const Request& request) {
    if (request.empty())
        return Failed("an empty request");
    if (request[0] == "screen")
        return Screen();
    if (request[0] == "screenshot")
        return Screenshot();
    if (request[0] == "tap" || request[0] == "drag")
        return Stylus(request);
    return Failed("the display does not answer '" + request[0] + "'");
}

} // namespace handheld::display
