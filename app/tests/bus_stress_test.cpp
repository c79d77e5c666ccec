// The real equaliser under load: power-on broadcasts keep its watcher
// re-applying the equaliser while its dialog thread has sliders dragged and
// the switch clicked, and the bus trace, drained as it grows, is checked unit
// by unit. Every unit must be whole; at the end one more apply leaves the
// codec holding what the settings say.
//
// HANDHELD_STRESS_UNITS sets how many bus units to run (100000 unless
// given); HANDHELD_STRESS_SEED the seed of the dialog's actions.
#include "app/tests/panel_fixture.h"
#include "testing/panel_model.h"
#include "remote/window_client.h"
#include "formats/window_line.h"
#include "hardware/codec_chip.h"
#include "power/power_manager.h"
#include "testing/bus_unit_analyser.h"
#include "testing/environment_number.h"

#include <pm.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace handheld::system_tests;
using handheld::hardware::CodecChip;
using handheld::hardware::TraceEntry;
using handheld::panel_model::GainCode;
using handheld::panel_model::kBandCount;
using handheld::panel_model::kBandGain;
using handheld::testing::BusUnitAnalyser;
using handheld::testing::BusUnitReport;
using handheld::testing::EnvironmentNumber;

// What the dialog has been told, as far as it took it.
struct Settings {
    bool enabled = false;
    int volume = 1;
    int bands[5] = {50, 50, 50, 50, 50};
};

// The panel's process and its dialog's handle, to send it what `handheld
// slide` and `handheld click` send.
struct DialogAddress {
    pid_t pid = 0;
    std::string handle;
};

DialogAddress FindPanel() {
    for (pid_t pid : handheld::remote::WindowProcesses()) {
        auto reply = handheld::remote::CallWindowProcess(pid, {"windows"});
        if (!reply || reply->status != 0)
            continue;
        for (const handheld::gwes::WindowLine& window :
             handheld::gwes::ParseWindowList(reply->body))
            if (window.shown && window.title == kTitle)
                return DialogAddress{pid, window.handle};
    }
    return DialogAddress{};
}

class BusStressTest : public ControlPanelTest {
  protected:
    bool Request(const std::vector<std::string>& request) {
        std::vector<std::string> full = {request[0], window_.handle};
        full.insert(full.end(), request.begin() + 1, request.end());
        auto reply = handheld::remote::CallWindowProcess(window_.pid, full);
        return reply && reply->status == 0;
    }

    // One action of a user at the dialog: mostly a slider dragged, now and
    // then the switch clicked; while the equaliser is off, the switch.
    void UserAction(std::mt19937& random) {
        if (!settings_.enabled || random() % 16 == 0) {
            if (Request({"click", "1002"}))
                settings_.enabled = !settings_.enabled;
            return;
        }
        int slider = static_cast<int>(random() % 6);
        if (slider == 0) {
            int volume = static_cast<int>(random() % 8);
            if (Request({"slide", "1001", std::to_string(volume)}))
                settings_.volume = volume;
        } else {
            int position = static_cast<int>(random() % 101);
            if (Request({"slide", std::to_string(1002 + slider), std::to_string(position)}))
                settings_.bands[slider - 1] = position;
        }
    }

    // Drains the trace into the analyser; false (with a failure) when the
    // ring went round before it was drained.
    bool Drain(CodecChip& chip) {
        std::uint64_t lost = 0;
        std::vector<TraceEntry> entries = chip.DrainTrace(&lost);
        if (lost != 0) {
            ADD_FAILURE() << lost << " transfers fell off the trace before they were analysed";
            return false;
        }
        for (const TraceEntry& entry : entries) {
            if (previousTid_ != 0 && entry.tid != previousTid_)
                ++threadChanges_;
            previousTid_ = entry.tid;
            threads_.insert(entry.tid);
            if (entry.tid == entry.pid) // the main thread runs the dialog
                ++dialogTransfers_;
        }
        transfers_ += entries.size();
        analyser_.Add(entries);
        return true;
    }

    // Drains until at least `atLeast` transfers have been seen and then no
    // more come for a while.
    bool DrainUntilQuiet(CodecChip& chip, std::uint64_t atLeast) {
        int quiet = 0;
        for (int i = 0; i < 1000 && (transfers_ < atLeast || quiet < 10); ++i) {
            std::uint64_t seen = transfers_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!Drain(chip))
                return false;
            quiet = transfers_ == seen ? quiet + 1 : 0;
        }
        return true;
    }

    DialogAddress window_;
    Settings settings_;
    BusUnitAnalyser analyser_;
    std::uint64_t transfers_ = 0;
    std::uint64_t threadChanges_ = 0;
    std::uint64_t dialogTransfers_ = 0;
    std::atomic<std::uint64_t> actions_{0};
    std::int32_t previousTid_ = 0;
    std::set<std::int32_t> threads_;
};

TEST_F(BusStressTest, UnitsStayWholeUnderWatcherAndDialogAtOnceAndTheCodecEndsAsTheSettingsSay) {
    const std::uint64_t target = EnvironmentNumber("HANDHELD_STRESS_UNITS", 100000, 1, 100000000);
    const std::uint64_t seed =
        EnvironmentNumber("HANDHELD_STRESS_SEED", 12, 0, std::numeric_limits<std::uint32_t>::max());
    Start();
    window_ = FindPanel();
    ASSERT_NE(window_.pid, 0) << "the panel's window server";
    CodecChip chip = CodecChip::Open(device_.Directory());
    chip.ClearTrace();

    std::atomic<bool> loading{true};
    std::thread watcherLoad([&] {
        while (loading)
            handheld::power::Broadcast(PBT_RESUME, POWER_STATE_ON, L"");
    });
    std::thread dialogLoad([&] {
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        for (; loading; ++actions_)
            UserAction(random);
    });
    auto started = std::chrono::steady_clock::now();
    // A bound on the run, far above what it takes, so that a panel that
    // stops answering ends the test instead of hanging it.
    auto givenUp = started + std::chrono::seconds(90);
    bool drained = true;
    while (drained && analyser_.Report().whole + analyser_.Report().torn < target &&
           std::chrono::steady_clock::now() < givenUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        drained = Drain(chip);
    }
    loading = false;
    watcherLoad.join();
    dialogLoad.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(drained);

    // One more apply, by the watcher, with the equaliser on, once the
    // broadcasts still queued for it have been handled.
    if (!settings_.enabled) {
        ASSERT_TRUE(Request({"click", "1002"}));
    }
    settings_.enabled = true;
    ASSERT_TRUE(DrainUntilQuiet(chip, 0));
    std::uint64_t before = transfers_;
    handheld::power::Broadcast(PBT_RESUME, POWER_STATE_ON, L"");
    ASSERT_TRUE(DrainUntilQuiet(chip, before + 38));
    EXPECT_EQ(transfers_, before + 38) << "the last apply";

    BusUnitReport report = analyser_.Report();
    std::printf("bus stress: %llu transfers (%llu by the dialog after %llu actions), %s, %llu "
                "changes of thread, %.1f s, seed %llu\n",
                static_cast<unsigned long long>(transfers_),
                static_cast<unsigned long long>(dialogTransfers_),
                static_cast<unsigned long long>(actions_.load()),
                handheld::testing::Describe(report).c_str(),
                static_cast<unsigned long long>(threadChanges_), seconds,
                static_cast<unsigned long long>(seed));
    EXPECT_GE(report.whole, target);
    EXPECT_EQ(report.torn, 0u) << handheld::testing::Describe(report);
    EXPECT_EQ(report.cutShort, 0u);
    EXPECT_EQ(threads_.size(), 2u) << "the dialog's and the watcher's transfers";
    EXPECT_GT(threadChanges_, 100u) << "the two threads took turns on the bus";
    EXPECT_GT(dialogTransfers_, 0u);

    EXPECT_EQ(chip.GetExt(0x10), 0x80FF);
    EXPECT_EQ(chip.GetExt(0x12), (0x2A05 & 0xFFF8) | settings_.volume);
    for (int band = 0; band < kBandCount; ++band)
        EXPECT_EQ(chip.GetExt(kBandGain[band]), GainCode(settings_.bands[band]))
            << "band " << band << " at " << settings_.bands[band];

    // The settings the codec was checked against are the panel's own.
    Do({"softkey", kTitle, "right"}); // Exit
    EXPECT_EQ(ExitCode(), 0);
    std::string saved = RegistryText();
    char value[64];
    std::snprintf(value, sizeof value, "\"VolOut\"=dword:%08x", settings_.volume);
    EXPECT_NE(saved.find(value), std::string::npos) << value << " in\n" << saved;
    for (int band = 0; band < 5; ++band) {
        std::snprintf(value, sizeof value, "\"Freq%d\"=dword:%08x", band, settings_.bands[band]);
        EXPECT_NE(saved.find(value), std::string::npos) << value << " in\n" << saved;
    }
    EXPECT_NE(saved.find("\"Enabled\"=dword:00000001"), std::string::npos) << saved;
}

} // namespace
