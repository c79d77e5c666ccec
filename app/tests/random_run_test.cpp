// A seeded random run of what users, the power manager and the bus do to the
// real equaliser, checked step by step against the panel's model
// (panel_model.h): after every step the bus trace of that step, the codec's
// equaliser registers, the panel's controls and whether it is shown, and
// after every end of the panel the registry file, must be what the model
// says.
//
// The panel is driven as `handheld` drives it, by window requests to its
// process (remote::CallWindowProcess), and the power manager and the
// bus switch are called here as `handheld power` and `handheld bus` call
// them. A failure prints the seed and the failing run shrunk to as few steps
// as still fail, each written as the command that takes it.
//
// The seed is fixed, so every run of the suite takes the same steps; another
// is taken with PANEL_RUN_SEED=N, and the number of steps with
// PANEL_RUN_STEPS=N:
//   PANEL_RUN_SEED=7 build/tests/panel_random_run_tests
#include "testing/panel_model.h"

#include "remote/window_client.h"
#include "formats/window_line.h"
#include "hardware/codec_chip.h"
#include "power/power_manager.h"
#include "testing/environment_number.h"
#include "testing/fresh_device.h"
#include "testing/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace handheld::panel_model;
using handheld::hardware::CodecChip;
using handheld::remote::CallWindowProcess;
using handheld::remote::Reply;
using handheld::testing::BackgroundProgram;
using handheld::testing::EnvironmentNumber;
using Clock = std::chrono::steady_clock;

const unsigned kFixedSeed = 20240612;
const std::chrono::seconds kWatcherLimit(20);
const char kTitle[] = "Zelto Equaliser";
const char kKey[] = "HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER";

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "    " + line + "\n";
    return text;
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string Shown(const Registry& registry) {
    std::string text;
    for (int i = 0; i < kSettingCount; ++i) {
        const StoredValue& value = registry[i];
        text += std::string(" ") + kSettingNames[i] + "=" +
                (value.type == StoredValue::Type::Absent ? std::string("absent")
                 : value.type == StoredValue::Type::Text ? std::string("text")
                                                         : std::to_string(value.dword));
    }
    return text;
}

// The equaliser's key as a registry file holds it; anything else in the file
// is not the panel's.
Registry ParseRegistry(const std::string& text) {
    Registry registry;
    std::istringstream in(text);
    bool inKey = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inKey = line == std::string("[") + kKey + "]";
            continue;
        }
        if (!inKey || line.size() < 2 || line[0] != '"')
            continue;
        std::size_t close = line.find("\"=");
        if (close == std::string::npos)
            continue;
        std::string name = line.substr(1, close - 1), data = line.substr(close + 2);
        for (int i = 0; i < kSettingCount; ++i)
            if (name == kSettingNames[i]) {
                if (data.rfind("dword:", 0) == 0)
                    registry[i] = {StoredValue::Type::Dword, static_cast<std::uint32_t>(std::stoul(
                                                                 data.substr(6), nullptr, 16))};
                else
                    registry[i] = {StoredValue::Type::Text, 0};
            }
    }
    return registry;
}

std::string RegistryFileFor(const Registry& registry) {
    std::string text = std::string("Windows Registry Editor Version 5.00\n\n[") + kKey + "]\n";
    for (int i = 0; i < kSettingCount; ++i) {
        char line[64];
        if (registry[i].type == StoredValue::Type::Dword)
            std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", kSettingNames[i],
                          registry[i].dword);
        else if (registry[i].type == StoredValue::Type::Text)
            std::snprintf(line, sizeof line, "\"%s\"=\"text\"\n", kSettingNames[i]);
        else
            continue;
        text += line;
    }
    return text + "\n";
}

// One handheld with the real equaliser on it, taking the model's steps.
class RealDevice {
  public:
    RealDevice() : chip_(CodecChip::Open(device_.Directory())) {}

    // Takes `step`, whose effect the model has just worked out; empty when
    // the device then agrees with `model`, otherwise what differs.
    std::string Check(const Step& step, const Effect& effect, const PanelModel& model) {
        std::string problem = SettleWatcher();
        if (!problem.empty())
            return problem;
        chip_.ClearTrace();
        problem = Drive(step, effect, model);
        if (problem.empty())
            problem = Compare(effect, model);
        return problem;
    }

  private:
    std::optional<Reply> Ask(const std::vector<std::string>& request) {
        return CallWindowProcess(panel_->Pid(), request, 10000);
    }

    // The request's answer as the model would have it: done, or refused.
    std::string AskExpecting(const std::vector<std::string>& request, bool refused) {
        std::optional<Reply> reply = Ask(request);
        if (!reply)
            return "the panel did not answer " + request[0];
        if ((reply->status != 0) != refused)
            return request[0] + (refused ? " should have been refused, and was done"
                                         : " was refused: " + reply->body);
        return "";
    }

    std::string Drive(const Step& step, const Effect& effect, const PanelModel& model) {
        switch (step.kind) {
        case StepKind::ClickSwitch:
            return AskExpecting({"click", window_, "1002"}, effect.refused);
        case StepKind::ClickReset:
            return AskExpecting({"click", window_, "1008"}, effect.refused);
        case StepKind::ClickSlider:
            return AskExpecting({"click", window_, std::to_string(step.control)}, effect.refused);
        case StepKind::Slide:
            return AskExpecting(
                {"slide", window_, std::to_string(step.control), std::to_string(step.value)},
                effect.refused);
        case StepKind::Key:
        case StepKind::Exit: {
            std::string problem = step.kind == StepKind::Key
                                      ? AskExpecting({"key", window_, step.key}, false)
                                      : AskExpecting({"softkey", window_, "right"}, false);
            if (problem.empty() && !model.Running())
                problem = Ended();
            return problem;
        }
        case StepKind::Hide:
            return AskExpecting({"softkey", window_, "left"}, false);
        case StepKind::SecondStart: {
            handheld::testing::ProgramRun run =
                handheld::testing::RunProgram(EQUALISER_PROGRAM, {});
            return run.exitCode == 0 ? ""
                                     : "the second start ended with " +
                                           std::to_string(run.exitCode) + ": " + run.err;
        }
        case StepKind::Start:
            return model.Running() ? Start() : StartWithoutBus();
        case StepKind::WriteRegistry: {
            std::ofstream(RegistryFile(), std::ios::binary) << RegistryFileFor(step.registry);
            return "";
        }
        case StepKind::Suspend:
            return Handled("suspend", handheld::power::Suspend());
        // The watcher's transfers are all on the trace once it has handled
        // what it was sent.
        case StepKind::Resume:
            return Handled("resume", handheld::power::Resume());
        case StepKind::Notify:
            return Handled("broadcast",
                           handheld::power::Deliver(step.broadcastKind, step.flags, L"").takers);
        case StepKind::BusOff:
            chip_.SetBusPresent(false);
            return "";
        case StepKind::BusOn:
            chip_.SetBusPresent(true);
            return "";
        case StepKind::ChipFault:
            chip_.SetFault(static_cast<handheld::hardware::ChipFault>(step.value));
            return "";
        }
        return "an unknown step";
    }

    // What `handheld power` waits for: every process that took a broadcast
    // has handled it. Bounded well past the command's limit, since what is
    // checked here is the order of things, not the speed of a loaded machine.
    std::string Handled(const char* what, const std::vector<pid_t>& takers) {
        if (!handheld::power::AwaitHandled(takers, kWatcherLimit).empty())
            return std::string("the panel did not handle the ") + what + " within " +
                   std::to_string(kWatcherLimit.count()) + " s";
        return "";
    }

    // Before every step, the panel's watcher has handled every record it was
    // sent and waits for the next: what it does with a record depends on the
    // switch, the chip and the bus, which the next step may change, and its
    // queue of two would drop a record the next broadcast puts behind it.
    // The queue and its reader's wait are the platform's own state, so this
    // holds on a loaded machine as on an idle one.
    std::string SettleWatcher() {
        if (!panel_)
            return "";
        if (!handheld::power::AwaitHandled({panel_->Pid()}, kWatcherLimit).empty())
            return "the panel's watcher did not settle within " +
                   std::to_string(kWatcherLimit.count()) + " s";
        return "";
    }

    std::string Start() {
        panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM);
        window_.clear();
        const fs::path listener =
            device_.Directory() / "power" / (std::to_string(panel_->Pid()) + ".sock");
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (window_.empty() || !fs::exists(listener)) {
            if (Clock::now() > deadline)
                return "the panel did not open, or its watcher did not listen, within 20 s";
            if (panel_->WaitForExit(std::chrono::milliseconds(0)))
                return "the panel ended as it started";
            window_ = ShownWindow(kTitle);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return "";
    }

    // With the bus off the program shows its one message box and ends once
    // it is dismissed, without reading or writing the registry.
    std::string StartWithoutBus() {
        panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM);
        std::string box;
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while ((box = ShownWindow("Error")).empty()) {
            if (Clock::now() > deadline || panel_->WaitForExit(std::chrono::milliseconds(0)))
                return "the program started without the bus and showed no Error box";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::string problem = AskExpecting({"click", box, "1"}, false);
        return problem.empty() ? Ended() : problem;
    }

    // The handle of the panel's process's top-level window titled `title`
    // once it is shown; empty until then.
    std::string ShownWindow(const std::string& title) {
        std::optional<Reply> reply = Ask({"windows"});
        if (!reply || reply->status != 0)
            return "";
        for (const handheld::gwes::WindowLine& window :
             handheld::gwes::ParseWindowList(reply->body))
            if (window.shown && window.title == title)
                return window.handle;
        return "";
    }

    std::string Ended() {
        std::optional<int> code = panel_->WaitForExit(std::chrono::seconds(20));
        panel_.reset();
        if (!code)
            return "the program did not end within 20 s";
        return *code == 0 ? "" : "the program ended with " + std::to_string(*code);
    }

    fs::path RegistryFile() const { return device_.Directory() / "registry.reg"; }

    std::string ReadRegistry() const {
        std::ifstream in(RegistryFile(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string Compare(const Effect& effect, const PanelModel& model) {
        std::vector<std::string> trace;
        for (const handheld::hardware::TraceEntry& entry : chip_.Trace())
            trace.push_back(handheld::hardware::FormatTransfer(entry).substr(0, 9));
        if (trace != effect.transfers) {
            std::size_t at = 0;
            while (at < trace.size() && at < effect.transfers.size() &&
                   trace[at] == effect.transfers[at])
                ++at;
            auto said = [at](const std::vector<std::string>& lines) {
                return at < lines.size() ? lines[at] : std::string("nothing");
            };
            return "the bus trace has " + std::to_string(trace.size()) + " transfers, " +
                   std::to_string(effect.transfers.size()) + " expected; transfer " +
                   std::to_string(at + 1) + " is " + said(trace) + " and should be " +
                   said(effect.transfers) + ". The trace:\n" + Joined(trace) +
                   "  and as it should be:\n" + Joined(effect.transfers);
        }

        Registers registers = model.ChipRegisters();
        for (int i = 0; i < kRegisterCount; ++i) {
            std::uint16_t held = chip_.GetExt(kRegisterNumbers[i]);
            if (held != registers[i])
                return "ext " + Hex4(kRegisterNumbers[i]) + " holds " + Hex4(held) +
                       " and should hold " + Hex4(registers[i]);
        }

        if (model.Running()) {
            std::optional<Reply> reply = Ask({"controls", window_});
            if (!reply || reply->status != 0)
                return "the panel did not list its controls";
            std::vector<std::string> controls;
            std::istringstream lines(reply->body);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("-1 ", 0) != 0)
                    controls.push_back(line);
            if (controls != model.Controls())
                return "the controls are\n" + Joined(controls) + "  and should be\n" +
                       Joined(model.Controls());
            std::optional<Reply> visible = Ask({"visible", window_});
            if (!visible || visible->body != (model.Shown() ? "1" : "0"))
                return std::string("the panel should be ") + (model.Shown() ? "shown" : "hidden");
        } else {
            // What the panel saved when it ended, or what the file held
            // before a start that could not open the bus.
            handheld::panel_model::Registry saved = ParseRegistry(ReadRegistry());
            if (!(saved == model.SavedRegistry()))
                return "the registry holds" + Shown(saved) + "\n  and should hold" +
                       Shown(model.SavedRegistry());
        }
        return "";
    }

    handheld::testing::FreshDevice device_;
    CodecChip chip_;
    std::unique_ptr<BackgroundProgram> panel_;
    std::string window_;
};

struct Failure {
    std::size_t step = 0; // index of the failing step
    std::string problem;
};

// The device's registry file as a run begins, the model's already.
void WriteFirstRegistry(RealDevice& device, const PanelModel& model, const Registry& registry) {
    Step write;
    write.kind = StepKind::WriteRegistry;
    write.registry = registry;
    Effect none;
    device.Check(write, none, model);
}

// Replays `steps` on a fresh device from `registry`; the first step that
// fails, if any. Steps that cannot be taken where they fall are passed over.
std::optional<Failure> Replay(const Registry& registry, const std::vector<Step>& steps) {
    RealDevice device;
    PanelModel model(registry);
    WriteFirstRegistry(device, model, registry);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!model.CanApply(steps[i]))
            continue;
        Effect effect = model.Apply(steps[i]);
        std::string problem = device.Check(steps[i], effect, model);
        if (!problem.empty())
            return Failure{i, problem};
    }
    return std::nullopt;
}

// The steps up to the failing one, with as many others left out as can be
// while the run still fails: chunks of halving size are tried out, for as
// long as `budget` allows.
std::vector<Step> Shrink(const Registry& registry, std::vector<Step> steps, Failure& failure,
                         std::chrono::seconds budget) {
    steps.resize(failure.step + 1);
    Clock::time_point deadline = Clock::now() + budget;
    for (std::size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        for (std::size_t start = 0; start < steps.size() && Clock::now() < deadline;) {
            std::vector<Step> fewer(steps.begin(), steps.begin() + start);
            fewer.insert(fewer.end(), steps.begin() + std::min(steps.size(), start + chunk),
                         steps.end());
            std::optional<Failure> still = Replay(registry, fewer);
            if (still) {
                fewer.resize(still->step + 1);
                steps = fewer;
                failure = *still;
            } else {
                start += chunk;
            }
        }
        if (Clock::now() >= deadline)
            break;
    }
    return steps;
}

// A registry file's text as the shell writes it, to paste.
std::string WritingOf(const Registry& registry) {
    return "cat > \"$HANDHELD_DIR/registry.reg\" <<'EOF'\n" + RegistryFileFor(registry) + "EOF";
}

// A shrunk run as it is followed by hand: the commands, in order, from the
// registry file it began with; a start says how to dismiss the box it shows
// only while the bus is off.
std::string Listing(const Registry& first, const std::vector<Step>& steps) {
    std::string listing = "  0. " + WritingOf(first) + "\n";
    bool busOff = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        std::string line =
            step.kind == StepKind::WriteRegistry ? WritingOf(step.registry) : Describe(step);
        if (step.kind == StepKind::Start && busOff)
            line += "   (with the bus off: handheld click Error 1, to dismiss its box)";
        busOff = step.kind == StepKind::BusOff || (busOff && step.kind != StepKind::BusOn);
        listing += "  " + std::to_string(i + 1) + ". " + line + "\n";
    }
    return listing;
}

TEST(PanelRandomRun, TheRealPanelDoesWhatItsModelSaysAtEveryStep) {
    const unsigned seed = static_cast<unsigned>(
        EnvironmentNumber("PANEL_RUN_SEED", kFixedSeed, 0, std::numeric_limits<unsigned>::max()));
    const std::size_t count =
        EnvironmentNumber("PANEL_RUN_STEPS", PANEL_RUN_DEFAULT_STEPS, 1, 10000000);
    std::mt19937 random(seed);
    Registry registry = RandomRegistry(random);

    // The steps are drawn against the model as it goes, so that each can be
    // taken; the real panel takes them in the same go.
    RealDevice device;
    PanelModel model(registry);
    WriteFirstRegistry(device, model, registry);
    std::vector<Step> steps;
    std::optional<Failure> failure;
    Clock::time_point started = Clock::now();
    std::map<StepKind, std::pair<int, double>> tally; // steps of a kind, their seconds
    while (steps.size() < count && !failure) {
        steps.push_back(RandomStep(model, random));
        Clock::time_point begun = Clock::now();
        Effect effect = model.Apply(steps.back());
        std::string problem = device.Check(steps.back(), effect, model);
        std::pair<int, double>& kind = tally[steps.back().kind];
        ++kind.first;
        kind.second += std::chrono::duration<double>(Clock::now() - begun).count();
        if (!problem.empty())
            failure = Failure{steps.size() - 1, problem};
    }
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("panel random run: seed %u, %zu steps in %.1f s\n", seed, steps.size(), seconds);
    for (const auto& [kind, figures] : tally)
        std::printf("  %-14s %6d steps %7.2f s\n", KindName(kind), figures.first, figures.second);
    if (!failure)
        return;

    std::size_t failedAt = failure->step;
    std::vector<Step> shrunk = Shrink(registry, steps, *failure, std::chrono::seconds(45));
    ADD_FAILURE() << "seed " << seed << " (PANEL_RUN_SEED=" << seed << "): step " << failedAt + 1
                  << " of the run failed. Shrunk to " << shrunk.size()
                  << " steps, on a fresh device whose registry.reg first holds" << Shown(registry)
                  << ":\n"
                  << Listing(registry, shrunk) << "after the last of them " << failure->problem;
}

// A busy loop on every core, each a child process, for as long as the
// object lives; one whose parent dies is ended by the kernel.
class BusyCores {
  public:
    BusyCores() {
        const pid_t parent = getpid();
        for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core) {
            pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~BusyCores() {
        for (pid_t child : children_)
            kill(child, SIGKILL);
        for (pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    std::vector<pid_t> children_;
};

// A run that once failed: the resume's two records were still in the
// watcher's queue when the switch went on, and the watcher then wrote the
// equaliser twice, late, into the Exit's trace. Each step now begins with the
// watcher settled. Taken beside a busy loop on every core, where the watcher
// was late.
TEST(PanelRandomRun, TheSwitchAfterAResumeWhileTheEqualiserIsOff) {
    Registry registry;
    registry[0] = {StoredValue::Type::Dword, 0}; // Enabled=0; the rest absent
    auto step = [](StepKind kind) {
        Step one;
        one.kind = kind;
        return one;
    };
    Step notify = step(StepKind::Notify);
    notify.broadcastKind = 0x5;
    notify.flags = 0x30000;
    Step pageDown = step(StepKind::Key), down = step(StepKind::Key);
    pageDown.key = "pagedown";
    down.key = "down";
    Step slide = step(StepKind::Slide);
    slide.control = 1005;
    slide.value = 80;
    const std::vector<Step> steps = {step(StepKind::BusOff),
                                     step(StepKind::BusOn),
                                     notify,
                                     step(StepKind::Start),
                                     pageDown,
                                     step(StepKind::Resume),
                                     slide,
                                     step(StepKind::ClickSwitch),
                                     down,
                                     step(StepKind::Exit)};
    PanelModel model(registry);
    for (const Step& each : steps) {
        ASSERT_TRUE(model.CanApply(each)) << Describe(each);
        model.Apply(each);
    }
    // Up to thirty rounds, fewer in a build where each end of the program
    // takes long.
    BusyCores busy;
    const Clock::time_point started = Clock::now();
    for (int round = 0; round < 30 && Clock::now() - started < std::chrono::seconds(8); ++round) {
        std::optional<Failure> failure = Replay(registry, steps);
        ASSERT_FALSE(failure) << "round " << round + 1 << ", step " << failure->step + 1 << " ("
                              << Describe(steps[failure->step]) << "): " << failure->problem;
    }
}

// Five runs of other seeds at once, each this test program on a device of
// its own, beside a busy loop on every core: what a step waits for is the
// platform's state, so a loaded machine changes only how long it takes.
TEST(PanelRandomRun, FiveRunsAtOnceOnALoadedMachineAgreeWithTheModel) {
    if (std::getenv("PANEL_RUN_SEED"))
        GTEST_SKIP() << "a run of one seed was asked for";
    BusyCores busy;
    std::vector<std::unique_ptr<BackgroundProgram>> runs;
    setenv("PANEL_RUN_STEPS", std::to_string(PANEL_RUN_LOADED_STEPS).c_str(), 1);
    for (unsigned seed = 20240623; seed < 20240623 + 5; ++seed) {
        setenv("PANEL_RUN_SEED", std::to_string(seed).c_str(), 1);
        runs.push_back(std::make_unique<BackgroundProgram>(
            "/proc/self/exe",
            std::vector<std::string>{
                "--gtest_filter=PanelRandomRun.TheRealPanelDoesWhatItsModelSaysAtEveryStep"},
            BackgroundProgram::Output::Captured));
    }
    unsetenv("PANEL_RUN_SEED");
    unsetenv("PANEL_RUN_STEPS");
    for (std::size_t at = 0; at < runs.size(); ++at) {
        handheld::testing::ProgramRun run = runs[at]->Finish(std::chrono::minutes(4));
        EXPECT_EQ(run.exitCode, 0) << "seed " << 20240623 + at << ":\n" << run.out << run.err;
    }
}

} // namespace
