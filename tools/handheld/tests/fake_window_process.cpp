// A stand-in for a program with windows, for the handheld command's tests:
// it serves canned replies about two top-level windows and appends every
// request it gets, its strings joined by '|', to requests-PID.log in the
// device directory. It runs until SIGTERM, then ends normally.
//
// usage: fake_window_process TITLE
//   the shown dialog is titled TITLE; the hidden one "Error".
#include "base/device_directory.h"
#include "remote/window_server.h"
#include "formats/window_line.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

using handheld::gwes::FormatWindowLine;
using handheld::remote::Reply;
using handheld::remote::Request;

std::string g_title;

std::string HandleOf(unsigned index) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  (static_cast<unsigned long long>(getpid()) << 32) | index);
    return text;
}

void Log(const Request& request) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::ofstream log(handheld::DeviceDirectory() /
                          ("requests-" + std::to_string(getpid()) + ".log"),
                      std::ios::app);
    for (std::size_t i = 0; i < request.size(); ++i)
        log << (i ? "|" : "") << request[i];
    log << "\n";
}

Reply Handle(const Request& request) {
    const std::string dialog = HandleOf(0x10), error = HandleOf(0x20);
    Log(request);
    if (request.size() == 1 && request[0] == "windows")
        return {0, FormatWindowLine({dialog, true, "Dialog", g_title}) + "\n" +
                       FormatWindowLine({error, false, "Dialog", "Error"}) + "\n"};
    if (request.size() < 2)
        return {1, "unknown request"};
    const std::string& verb = request[0];
    const std::string& window = request[1];
    if (window != dialog && window != error)
        return {1, "no window " + window};
    if (verb == "controls" && window == dialog)
        return {0, "1001 button enabled shown unchecked \"Enable equaliser\"\n"
                   "1003 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"\n"
                   "-1 static enabled shown \"Band 0\"\n"};
    if (verb == "controls")
        return {0, "1 button enabled shown \"OK\""}; // no final newline
    if (verb == "click" && request.size() == 3) {
        if (request[2] == "1001")
            return {0, ""};
        if (request[2] == "1003")
            return {1, "control 1003 is disabled"};
        return {1, "no control " + request[2]};
    }
    if (verb == "send" && (request.size() == 5 || request.size() == 6)) {
        // Read as a window's process reads them: signed 64-bit numbers.
        for (std::size_t i = 2; i < 5; ++i) {
            std::size_t used = 0;
            try {
                std::stoll(request[i], &used, 0);
            } catch (const std::exception&) {
            }
            if (used == 0 || used != request[i].size())
                return {1, "not a number: " + request[i]};
        }
        return {0, "42"};
    }
    if (verb == "softkey" && request.size() == 2)
        return {0, "42\n"};
    if (verb == "slide" || verb == "key" || verb == "softkey" || verb == "release" ||
        (verb == "click" && request.size() == 4))
        return {0, ""};
    return {1, "unknown request"};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_window_process TITLE\n");
        return 2;
    }
    g_title = argv[1];
    // Taken by sigwait only: blocked before the server's threads start.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    handheld::remote::SetRequestHandler(Handle);
    handheld::remote::StartWindowServer();
    int signal = 0;
    sigwait(&term, &signal);
    return 0;
}
