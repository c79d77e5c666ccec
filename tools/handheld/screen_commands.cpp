// handheld screenshot, tap and drag: the device's screen and the stylus on
// it. The screen is that of the process whose window came to the front last;
// each process answers for its own screen.
#include "commands.h"
#include "which_device.h"

#include "remote/window_client.h"
#include "gwes/screen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace handheld::tool {

namespace {

using remote::CallWindowProcess;
using remote::Reply;

// The process with the front window: each says when its own came to the
// front, the latest wins.
std::optional<pid_t> FrontProcess() {
    ExpectDevice(); // a device that is not there, or cannot be used, says why
    std::optional<pid_t> front;
    unsigned long long latest = 0;
    for (pid_t pid : remote::WindowProcesses()) {
        std::optional<Reply> reply = CallWindowProcess(pid, {"screen"}, 5000);
        if (!reply || reply->status != 0)
            continue;
        unsigned long long stamp = std::strtoull(reply->body.c_str(), nullptr, 10);
        if (!front || stamp > latest) {
            front = pid;
            latest = stamp;
        }
    }
    return front;
}

// Sends the request to the process on the screen: 0 when done, 1 with the
// reason on stderr.
int OnScreen(const char* name, const std::vector<std::string>& request, std::string* body) {
    std::optional<pid_t> pid = FrontProcess();
    if (!pid) {
        std::fprintf(stderr, "handheld %s: no window is on the screen of the device %s\n", name,
                     DeviceNamed().c_str());
        return kExitFailure;
    }
    std::optional<Reply> reply = CallWindowProcess(*pid, request);
    if (!reply) {
        std::fprintf(stderr, "handheld %s: process %d, which is on the screen, does not answer\n",
                     name, static_cast<int>(*pid));
        return kExitFailure;
    }
    if (reply->status != 0) {
        std::fprintf(stderr, "handheld %s: %s\n", name, reply->body.c_str());
        return kExitFailure;
    }
    if (body)
        *body = reply->body;
    return kExitOk;
}

std::vector<std::string> Points(const std::vector<std::string>& arguments) {
    std::vector<std::string> points;
    for (size_t i = 0; i < arguments.size(); ++i) {
        bool across = i % 2 == 0;
        points.push_back(std::to_string(
            ParseSigned(arguments[i], 0, (across ? gwes::kScreenWidth : gwes::kScreenHeight) - 1,
                        across ? "X" : "Y")));
    }
    return points;
}

// The screenshot is written as a PNG and nothing else, so a name that asks
// for another format is refused rather than given a PNG under it.
void ExpectPngName(const std::string& name) {
    const std::string extension = ".png";
    if (name.size() < extension.size() ||
        Lowercase(name.substr(name.size() - extension.size())) != extension)
        throw UsageError("a screenshot is written as a PNG, so its FILE ends in .png: '" + name +
                         "'");
}

int RunScreenshot(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 1);
    ExpectPngName(arguments[0]);
    std::string png;
    if (int code = OnScreen("screenshot", {"screenshot"}, &png))
        return code;
    // errno is kept from the first step that failed: the reason is the
    // system's own ("No such file or directory", "No space left on device").
    std::FILE* file = std::fopen(arguments[0].c_str(), "wb");
    int error = file ? 0 : errno;
    if (file && std::fwrite(png.data(), 1, png.size(), file) != png.size())
        error = errno;
    if (file && std::fclose(file) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        std::fprintf(stderr, "handheld screenshot: cannot write %s: %s\n", arguments[0].c_str(),
                     std::strerror(error));
        return kExitFailure;
    }
    return kExitOk;
}

int RunTap(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 2);
    std::vector<std::string> request = Points(arguments);
    request.insert(request.begin(), "tap");
    return OnScreen("tap", request, nullptr);
}

int RunDrag(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 4);
    std::vector<std::string> request = Points(arguments);
    request.insert(request.begin(), "drag");
    return OnScreen("drag", request, nullptr);
}

#define HANDHELD_SCREEN_HELP                                                                       \
    "The screen is 240 x 320 pixels, X 0..239 from the left, Y 0..319 from the top; it is\n"       \
    "the screen of the process whose window came to the front last. Exit 1 when no\n"              \
    "window is on the screen, or the device does not exist (nothing is made).\n"

} // namespace

const Command kScreenshotCommand = {
    "screenshot",
    "save the screen as a PNG file",
    "usage: handheld screenshot FILE.png\n"
    "    write the screen as it is now, 240 x 320 pixels, to FILE.png, whichever way\n"
    "    the program shows it (a desktop window, the terminal, or nothing). The image\n"
    "    is a PNG, so the name must end in .png (any case).\n" HANDHELD_SCREEN_HELP,
    RunScreenshot,
};

const Command kTapCommand = {
    "tap",
    "tap the screen with the stylus",
    "usage: handheld tap X Y\n"
    "    press the stylus at X,Y and lift it; return once the program has handled\n"
    "    what the tap caused. Exit 1 also when nothing there takes the "
    "stylus.\n" HANDHELD_SCREEN_HELP,
    RunTap,
};

const Command kDragCommand = {
    "drag",
    "drag the stylus across the screen",
    "usage: handheld drag X1 Y1 X2 Y2\n"
    "    press the stylus at X1,Y1, move it to X2,Y2 and lift it there; return once\n"
    "    the program has handled the moves. Exit 1 also when nothing at X1,Y1 takes\n"
    "    the stylus.\n" HANDHELD_SCREEN_HELP,
    RunDrag,
};

} // namespace handheld::tool
