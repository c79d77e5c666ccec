// One window request's round trip, as `handheld` makes it, to the real
// equaliser on a fresh device, headless: a `windows` request (the process
// lists its top-level windows) against a `slide` on the third band between two
// positions (three stylus events through the panel's queue, each written to
// the codec). The equaliser is switched on first, so that the bands take
// input.
// Run: build/bench/window_request_bench
#include "gwes/remote/window_server.h"
#include "testing/fresh_device.h"
#include "testing/programs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using handheld::gwes::remote::CallWindowProcess;
using handheld::gwes::remote::Reply;
using handheld::gwes::remote::Request;

const char kTitle[] = "\"Zelto Equaliser\"";

// The equaliser, started once for the whole run, with its panel's handle.
struct Panel {
    handheld::testing::FreshDevice device;
    std::unique_ptr<handheld::testing::BackgroundProgram> program;
    std::string window;

    Panel() {
        program = std::make_unique<handheld::testing::BackgroundProgram>(EQUALISER_PROGRAM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (window.empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the equaliser did not open its panel");
            std::optional<Reply> listed = CallWindowProcess(program->Pid(), {"windows"}, 1000);
            std::size_t at = listed ? listed->body.find(kTitle) : std::string::npos;
            if (at != std::string::npos) {
                std::size_t line = listed->body.rfind('\n', at);
                line = line == std::string::npos ? 0 : line + 1;
                window = listed->body.substr(line, listed->body.find(' ', line) - line);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        Call({"click", window, "1002"}); // the equaliser on: its bands take input
    }

    ~Panel() {
        CallWindowProcess(program->Pid(), {"softkey", window, "right"}, 5000);
        program->Finish(std::chrono::seconds(10));
    }

    void Call(const Request& request) {
        std::optional<Reply> reply = CallWindowProcess(program->Pid(), request);
        if (!reply || reply->status != 0)
            throw std::runtime_error(request[0] + " failed: " + (reply ? reply->body : "no reply"));
    }
};

Panel& ThePanel() {
    static Panel panel;
    return panel;
}

void BM_WindowsRequest(benchmark::State& state) {
    Panel& panel = ThePanel();
    for (auto _ : state)
        panel.Call({"windows"});
}
BENCHMARK(BM_WindowsRequest)->UseRealTime();

void BM_SlideRequest(benchmark::State& state) {
    Panel& panel = ThePanel();
    bool up = false;
    for (auto _ : state) {
        panel.Call({"slide", panel.window, "1005", up ? "75" : "25"});
        up = !up;
    }
}
BENCHMARK(BM_SlideRequest)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
