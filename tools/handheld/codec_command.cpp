// handheld codec: look at and set the codec's extended registers directly, as
// a test bench would, without going over the bus or into the trace; and break
// the chip on purpose (its fault mode) to see how the panel bears it.
#include "command.h"
#include "commands.h"
#include "formats/gain_text.h"

#include "which_device.h"

#include "hardware/codec_chip.h"

#include <cstdio>

namespace handheld::tool {

namespace {

using hardware::CodecChip;
using hardware::kExtRegisterCount;

using hardware::ChipFault;

// The fault modes by their names on the command line.
struct FaultName {
    const char* name;
    ChipFault fault;
};
// Read in both directions: "fail MODE" looks a fault up by its name, and a bare "fail" looks the
// name up by the fault. A fault without a row could not be set here and would print nothing. Names
// must be lowercase, since the typed mode is lowered before it is compared.
const FaultName kFaultNames[] = {
    {"off", ChipFault::None},
    {"reads", ChipFault::Reads},
    {"all", ChipFault::All},
};

std::uint16_t ParseExt(const std::string& text) {
    // ParseNumber's maximum is inclusive, hence the count less one: with the 32 registers of the
    // usage text, 0x1f passes and 0x20 is refused. The bound also means that the cast to 16 bits
    // drops nothing.
    return static_cast<std::uint16_t>(ParseNumber(text, kExtRegisterCount - 1, "EXT"));
}

// Each action checks its arguments before it opens the chip, so a usage error leaves the registers
// alone. Actions that only look find the device through ExpectDevice; those that write go through
// DeviceToChange. Every branch that neither throws nor returns early ends in the shared kExitOk.
int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw UsageError("say what to do");
    const std::string& action = arguments[0];
    if (action == "get") {
        ExpectArgumentCount(arguments, 2);
        std::uint16_t ext = ParseExt(arguments[1]);
        std::printf("0x%04x\n", CodecChip::Open(ExpectDevice()).GetExt(ext));
    } else if (action == "set") {
        ExpectArgumentCount(arguments, 3);
        std::uint16_t ext = ParseExt(arguments[1]);
        // The limit of 0xFFFF makes the narrowing exact; a negative gain has to be given as its
        // 16-bit pattern, for example 0xe000 for -1.00 (-8192 / 8192).
        auto value = static_cast<std::uint16_t>(ParseNumber(arguments[2], 0xFFFF, "VALUE"));
        CodecChip::Open(DeviceToChange("codec")).SetExt(ext, value);
    } else if (action == "dump") {
        ExpectArgumentCount(arguments, 1);
        // One opened chip serves the whole loop, rather than one opening for each register.
        CodecChip chip = CodecChip::Open(ExpectDevice());
        for (std::uint16_t ext = 0; ext < kExtRegisterCount; ++ext) {
            std::uint16_t value = chip.GetExt(ext);
            std::printf("%02x: %04x", ext, value);
            // A null name means the chip has none for this register, and its line then ends after
            // the value.
            if (const char* name = hardware::ExtRegisterName(ext))
                std::printf("  %s", name);
            // Empty text marks a register that is no band gain, so the column is left out.
            std::string gain = GainText(ext, value);
            if (!gain.empty())
                std::printf("  %s", gain.c_str());
            std::printf("\n");
        }
    } else if (action == "fail") {
        // Without a mode this only reports, so it returns before the count check below, which
        // demands one.
        if (arguments.size() == 1) {
            ChipFault fault = CodecChip::Open(ExpectDevice()).Fault();
            for (const FaultName& known : kFaultNames)
                if (known.fault == fault)
                    std::printf("%s\n", known.name);
            return kExitOk;
        }
        ExpectArgumentCount(arguments, 2);
        std::string mode = Lowercase(arguments[1]);
        // A match returns from inside the loop, so the throw after it is reached only when no row
        // has the name.
        for (const FaultName& known : kFaultNames)
            if (mode == known.name) {
                CodecChip::Open(DeviceToChange("codec")).SetFault(known.fault);
                return kExitOk;
            }
        throw UsageError("unknown fault mode '" + arguments[1] + "'");
    } else if (action == "reset") {
        ExpectArgumentCount(arguments, 1);
        // Resolved outside the try, so that a failure to find the device is not taken for a
        // damaged chip, and so that the repair opens the same path that failed.
        const std::filesystem::path device = DeviceToChange("codec");
        try {
            // Only DamagedChip leads to a new file; any other exception leaves this function, and
            // the chip's file is not replaced. A repaired chip still counts as success, with the
            // note on stderr.
            CodecChip::Open(device).Reset();
        } catch (const hardware::DamagedChip& damaged) {
            CodecChip::OpenAnew(device);
            std::fprintf(stderr, "handheld codec: the chip's file was damaged (%s); made it anew\n",
                         damaged.problem.c_str());
        }
    } else {
        throw UsageError("unknown action '" + action + "'");
    }
    return kExitOk;
}

} // namespace

const Command kCodecCommand = {
    "codec",
    "look at and set the codec's extended registers (no bus transfer, no trace)",
    "usage: handheld codec get EXT          print extended register EXT as 0xhhhh\n"
    "       handheld codec set EXT VALUE    set it, without a bus transfer or trace entry\n"
    "       handheld codec dump             print every extended register as 'ee: hhhh',\n"
    "                                       with its name where the chip names it; a\n"
    "                                       band gain also as the gain it codes (hhhh\n"
    "                                       signed, / 8192): '01: 2000  band0-gain  +1.00'\n"
    "       handheld codec fail all|reads|off\n"
    "                                       make the chip refuse every transfer, or only\n"
    "                                       reads, or none; it acknowledges its address,\n"
    "                                       and refused transfers leave no trace. It\n"
    "                                       stays so through suspend and resume\n"
    "       handheld codec fail             print the fault mode: all, reads or off\n"
    "       handheld codec reset            put every register at its power-on value and\n"
    "                                       the fault mode off; a damaged chip file is made\n"
    "                                       anew (its trace emptied, the bus on, powered)\n"
    "EXT is 0x00..0x1f, VALUE 0x0000..0xffff; numbers in hex with 0x or in decimal.\n",
    Run,
};

} // namespace handheld::tool
