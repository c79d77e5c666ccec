// handheld trace: the transfers that reached the codec over the bus.
#include "command.h"
#include "commands.h"
#include "formats/trace_units.h"

#include "which_device.h"

#include "hardware/codec_chip.h"

#include <cinttypes>
#include <cstdio>

namespace handheld::tool {

namespace {

using hardware::CodecChip;

// Prints the trace in the order Trace returns it, one line a transfer, or one line a bus unit when
// units is set. Only looks: ExpectDevice throws where there is no device, so printing never makes
// one.
int Print(bool units) {
    std::uint64_t lost = 0;
    std::vector<hardware::TraceEntry> entries = CodecChip::Open(ExpectDevice()).Trace(&lost);
    // The notice goes to stderr, so stdout holds trace lines alone for whatever reads them.
    if (lost > 0)
        std::fprintf(stderr,
                     "handheld trace: the first %" PRIu64
                     " transfers since the last clear are lost; the trace keeps the last %u\n",
                     lost, hardware::kTraceCapacity);
    if (units) {
        // Decoding starts from what is left: when an index write is among the lost transfers, the
        // data transfers that followed it have no unit to join and come out as raw "reg" lines.
        for (const std::string& line : DecodeBusUnits(entries))
            std::printf("%s\n", line.c_str());
        return kExitOk;
    }
    for (const hardware::TraceEntry& entry : entries)
        std::printf("%s pid=%d tid=%d seq=%" PRIu64 "\n", hardware::FormatTransfer(entry).c_str(),
                    entry.pid, entry.tid, entry.sequence);
    return kExitOk;
}

int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return Print(false);
    ExpectArgumentCount(arguments, 1);
    if (arguments[0] == "--units")
        return Print(true);
    // Checked before the device is opened, since DeviceToChange makes a missing one: a mistyped
    // action ends in the usage error and leaves nothing behind.
    if (arguments[0] != "clear")
        throw UsageError("unknown action '" + arguments[0] + "'");
    // Clearing counts as a change, so here a missing device is made, and stderr says so, where
    // printing would have failed.
    CodecChip::Open(DeviceToChange("trace")).ClearTrace();
    return kExitOk;
}

} // namespace

// In the gains the help describes, a value of 0x2000 is 8192 and reads +1.00, and 0xe000, negative
// as a signed number, reads -1.00.
const Command kTraceCommand = {
    "trace",
    "show the bus transfers that reached the codec, or clear the trace",
    "usage: handheld trace          print the transfers since the last clear, oldest first:\n"
    "                               'W 6a 0007 pid=P tid=T seq=N' (direction, register, value\n"
    "                               written or returned, the caller, the transfer's number)\n"
    "       handheld trace --units  the same decoded, one line a bus unit:\n"
    "                               'ext 0x10 eq-control 00e0 -> 80e0 pid=P tid=T seq=N'\n"
    "                               (the extended register and its name, the value read,\n"
    "                               the value written, the unit's first transfer); a band\n"
    "                               gain's ends with the gains they code, 'gain=+1.00' or\n"
    "                               'gain=+0.00->+1.00' (the value signed, / 8192)\n"
    "       handheld trace clear    start the trace afresh\n"
    "The codec's extended registers are reached through two direct ones: a write of\n"
    "0x6a (index) selects an extended register, and 0x6c (data) then reads or writes it.\n",
    Run,
};

} // namespace handheld::tool
