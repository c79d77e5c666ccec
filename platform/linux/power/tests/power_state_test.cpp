// The device's power state when its disk is full: suspend and resume change
// the state file, the chip's supply and the programs' queues together or
// not at all.
#include "power/power_manager.h"

#include "hardware/codec_chip.h"
#include "testing/small_disk.h"

#include <msgqueue.h>
#include <pm.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using handheld::hardware::CodecChip;
using handheld::power::CurrentDeviceState;
using handheld::power::DeviceState;

// The small disk as the test's device, for as long as the object lives.
class DeviceOnSmallDisk {
  public:
    DeviceOnSmallDisk() : disk_(4 << 20) {
        if (disk_.Mounted())
            setenv("HANDHELD_DIR", disk_.Root().c_str(), 1);
    }
    ~DeviceOnSmallDisk() { unsetenv("HANDHELD_DIR"); }
    handheld::testing::SmallDisk& Disk() { return disk_; }

  private:
    handheld::testing::SmallDisk disk_;
};

// How many records a registered queue of this process holds now.
int Queued(HANDLE queue) {
    BYTE record[536];
    DWORD read = 0, flags = 0;
    int count = 0;
    while (ReadMsgQueue(queue, record, sizeof record, &read, 0, &flags))
        ++count;
    return count;
}

void ExpectNoSpace(std::vector<pid_t> (*change)()) {
    try {
        change();
        ADD_FAILURE() << "changed the power state on a full disk";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
            << error.what();
    }
}

TEST(PowerStateTest, OnAFullDiskSuspendAndResumeChangeNothingAndSaySo) {
    DeviceOnSmallDisk device;
    if (!device.Disk().Mounted())
        GTEST_SKIP() << device.Disk().Why();
    CodecChip chip = CodecChip::Open(device.Disk().Root());
    MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_NOPRECOMMIT, 8, 536, TRUE};
    HANDLE queue = CreateMsgQueue(NULL, &options);
    HANDLE registration = RequestPowerNotifications(queue, PBT_TRANSITION | PBT_RESUME);
    ASSERT_NE(registration, (HANDLE)NULL);

    ASSERT_TRUE(device.Disk().Fill());
    ExpectNoSpace(handheld::power::Suspend);
    EXPECT_EQ(CurrentDeviceState(), DeviceState::On);
    EXPECT_TRUE(chip.Powered());
    EXPECT_EQ(Queued(queue), 0) << "the programs were told of a suspend that did not happen";

    device.Disk().Unfill();
    handheld::power::Suspend();
    EXPECT_EQ(CurrentDeviceState(), DeviceState::Suspended);
    EXPECT_EQ(Queued(queue), 1);

    ASSERT_TRUE(device.Disk().Fill());
    ExpectNoSpace(handheld::power::Resume);
    EXPECT_EQ(CurrentDeviceState(), DeviceState::Suspended);
    EXPECT_FALSE(chip.Powered()) << "the chip came on while the device says it is suspended";
    EXPECT_EQ(Queued(queue), 0);

    device.Disk().Unfill();
    handheld::power::Resume();
    EXPECT_EQ(CurrentDeviceState(), DeviceState::On);
    EXPECT_TRUE(chip.Powered());
    EXPECT_EQ(Queued(queue), 2);
    StopPowerNotifications(registration);
    CloseMsgQueue(queue);
}

} // namespace
