// handheld trace: the transfers that reached the codec over the bus.
#include "command.h"

#include "base/device_directory.h"
#include "hardware/codec_chip.h"

#include <cinttypes>
#include <cstdio>

namespace handheld::tool {

namespace {

using hardware::CodecChip;

int Print() {
    std::uint64_t lost = 0;
    std::vector<hardware::TraceEntry> entries = CodecChip::Open(DeviceDirectory()).Trace(&lost);
    if (lost > 0)
        std::fprintf(stderr,
                     "handheld trace: the first %" PRIu64
                     " transfers since the last clear are lost; the trace keeps the last %u\n",
                     lost, hardware::kTraceCapacity);
    for (const hardware::TraceEntry& entry : entries)
        std::printf("%s pid=%d tid=%d seq=%" PRIu64 "\n", hardware::FormatTransfer(entry).c_str(),
                    entry.pid, entry.tid, entry.sequence);
    return kExitOk;
}

int Run(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return Print();
    ExpectArgumentCount(arguments, 1);
    if (arguments[0] != "clear")
        throw UsageError("unknown action '" + arguments[0] + "'");
    CodecChip::Open(DeviceDirectory()).ClearTrace();
    return kExitOk;
}

} // namespace

const Command kTraceCommand = {
    "trace",
    "show the bus transfers that reached the codec, or clear the trace",
    "usage: handheld trace          print the transfers since the last clear, oldest first:\n"
    "                               'W 6a 0007 pid=P tid=T seq=N' (direction, register, value\n"
    "                               written or returned, the caller, the transfer's number)\n"
    "       handheld trace clear    start the trace afresh\n",
    Run,
};

} // namespace handheld::tool
