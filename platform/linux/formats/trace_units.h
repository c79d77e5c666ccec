// The bus trace decoded as a logic analyser's I2C decoder shows it: one line
// a bus unit (formats/bus_units.h reads them) rather than one a transfer. A unit is an index write
// (0x6a) naming an extended register, then the data register's (0x6c) read, write, or read and
// write (the read-modify-write writes the index again between them), all by one thread:
//   ext 0x12 output-volume -> 2a01 pid=P tid=T seq=N      a write
//   ext 0x10 eq-control 00e0 pid=P tid=T seq=N            a read
//   ext 0x10 eq-control 00e0 -> 80e0 pid=P tid=T seq=N    a read-modify-write
//   ext 0x10 eq-control cut short after the index pid=P tid=T seq=N
// (an index whose data transfer never came: it failed, and failed transfers
// leave no trace; "00e0 -> cut short after the index" for a read whose
// write-back's data never came), and any other register, or a data access
// with no index of its thread before it, as its raw transfer:
//   reg 0x02 W 0303 pid=P tid=T seq=N
// seq is the unit's first transfer; units are listed in the order they
// began, each thread's transfers decoded on their own. A band-gain
// register's unit ends with the gain of each value, as the hex shows them:
//   ext 0x07 band2-gain -> 2000 pid=P tid=T seq=N gain=+1.00
//   ext 0x07 band2-gain 0000 -> c000 pid=P tid=T seq=N gain=+0.00->-2.00
#pragma once

#include "hardware/trace_ring.h"

#include <string>
#include <vector>

namespace handheld::tool {

std::vector<std::string> DecodeBusUnits(const std::vector<hardware::TraceEntry>& entries);

} // namespace handheld::tool
