// handheld bus: switch the I2C bus off and on. While it is off "I2C0:" does
// not exist, and open handles to it fail every transfer.
#include "command.h"
#include "commands.h"

#include "which_device.h"

#include "hardware/codec_chip.h"

#include <cstdio>

namespace handheld::tool {

namespace {

using hardware::CodecChip;

int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        std::puts(CodecChip::Open(ExpectDevice()).BusPresent() ? "on" : "off");
        return kExitOk;
    }
    ExpectArgumentCount(arguments, 1);
    if (arguments[0] != "on" && arguments[0] != "off")
        throw UsageError("say on or off");
    CodecChip::Open(DeviceToChange("bus")).SetBusPresent(arguments[0] == "on");
    return kExitOk;
}

} // namespace

const Command kBusCommand = {
    "bus",
    "switch the I2C bus off or on, or say which it is",
    "usage: handheld bus         print on or off\n"
    "       handheld bus off     remove the bus: I2C0: is not there, transfers fail\n"
    "       handheld bus on      bring it back\n",
    Run,
};

} // namespace handheld::tool
