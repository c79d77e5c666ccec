// The power watcher on the handheld: power broadcasts as the power manager
// delivers them, and what reaches the codec's bus.
#include "power/power_watcher.h"

#include "app/app_state.h"
#include "codec/codec_bus.h"
#include "power/power_manager.h"
#include "testing/codec_probe.h"
#include "testing/fresh_device_test.h"

#include <pm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using handheld::power::Broadcast;
using handheld::testing::BusTrace;

class PowerWatcherTest : public handheld::testing::FreshDeviceTest {
  protected:
    void SetUp() override {
        ResetSettings();
        ASSERT_TRUE(OpenCodecBus());
        AppState.StopEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
        watcher_ = CreateThread(NULL, 0, PowerWatcherThread, NULL, 0, NULL);
        // Registered once a broadcast reaches a queue. The probe says on, with
        // the equaliser on, so its last transfer shows that the watcher has
        // taken it and is back waiting on an empty queue: the queue holds two
        // messages, as the device's does, and a test's own must all fit.
        StoreSetting(&AppState.Settings.Enabled, 1);
        for (int i = 0; i < 500 && Broadcast(PBT_RESUME, POWER_STATE_ON, L"") == 0; ++i)
            Sleep(5);
        ASSERT_EQ(TransfersReaching(38), 38u) << "the watcher never took the probe";
        StoreSetting(&AppState.Settings.Enabled, 0);
        handheld::testing::SetCodecExt(0x10, 0x00E0); // as the chip powers on
        handheld::testing::ClearBusTrace();
    }
    void TearDown() override {
        if (watcher_) {
            SetEvent(AppState.StopEvent);
            WaitForSingleObject(watcher_, 5000);
            CloseHandle(watcher_);
        }
        CloseHandle(AppState.StopEvent);
        CloseCodecBus();
    }

    // The trace's length once it holds `expected` transfers (or after a
    // while, whatever it then holds).
    size_t TransfersReaching(size_t expected) {
        for (int i = 0; i < 2500 && BusTrace().size() < expected; ++i)
            Sleep(2);
        return BusTrace().size();
    }
    // The trace's length once the watcher has handled every record it was
    // given and waits for the next (its queue drained), when nothing more
    // can follow; `expected` only bounds the wait for the transfers.
    size_t TransfersSettlingAt(size_t expected) {
        TransfersReaching(expected);
        auto drained = [] {
            std::vector<bool> queues = handheld::power::NotificationQueuesDrained();
            return !queues.empty() &&
                   std::all_of(queues.begin(), queues.end(), [](bool d) { return d; });
        };
        for (int i = 0; i < 2500 && !drained(); ++i)
            Sleep(2);
        EXPECT_TRUE(drained()) << "the watcher never came back to an empty queue";
        return BusTrace().size();
    }

    HANDLE watcher_ = NULL;
};

TEST_F(PowerWatcherTest, PowerOnReappliesTheWholeEqualiserOnlyWhileSwitchedOn) {
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L""), 1u);
    EXPECT_EQ(TransfersSettlingAt(0), 0u); // found the equaliser off: nothing written
    StoreSetting(&AppState.Settings.Enabled, 1);
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L""), 1u);
    EXPECT_EQ(TransfersSettlingAt(38), 38u);
    EXPECT_EQ(handheld::testing::CodecExt(0x10), 0x80FF);
}

TEST_F(PowerWatcherTest, EveryMessageThatSaysOnCountsWhateverItsKind) {
    StoreSetting(&AppState.Settings.Enabled, 1);
    Broadcast(PBT_RESUME, POWER_STATE_ON, L"");
    Broadcast(PBT_TRANSITION, POWER_STATE_ON, L"on");
    EXPECT_EQ(TransfersSettlingAt(76), 76u);
}

TEST_F(PowerWatcherTest, MessagesWithoutTheOnStateCauseNothing) {
    StoreSetting(&AppState.Settings.Enabled, 1);
    Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend");
    Broadcast(PBT_TRANSITION, POWER_STATE_OFF, L"off");
    EXPECT_EQ(TransfersSettlingAt(0), 0u);
    Broadcast(PBT_RESUME, POWER_STATE_ON, L""); // the watcher still listens
    EXPECT_EQ(TransfersSettlingAt(38), 38u);
}

TEST_F(PowerWatcherTest, StopEndsTheThreadAndReleasesItsRegistration) {
    SetEvent(AppState.StopEvent);
    ASSERT_EQ(WaitForSingleObject(watcher_, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(watcher_, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(watcher_);
    watcher_ = NULL;
    StoreSetting(&AppState.Settings.Enabled, 1);
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L""), 0u); // no queue listens any more
    EXPECT_EQ(BusTrace().size(), 0u);
}

TEST(PowerWatcherSetUp, WithoutAStopEventTheWaitFailsAndTheThreadEnds) {
    handheld::testing::FreshDevice device;
    AppState.StopEvent = NULL;
    HANDLE watcher = CreateThread(NULL, 0, PowerWatcherThread, NULL, 0, NULL);
    ASSERT_EQ(WaitForSingleObject(watcher, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(watcher, &code);
    EXPECT_EQ(code, 1u); // set up, then left the loop on the failed wait
    CloseHandle(watcher);
    EXPECT_EQ(Broadcast(PBT_RESUME, POWER_STATE_ON, L""), 0u);
}

} // namespace
