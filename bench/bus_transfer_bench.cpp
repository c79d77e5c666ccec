// How fast the program's bus units run on the handheld: every transfer goes
// through DeviceIoControl, the I2C driver, the shared-memory chip and the
// trace. Run: build/bench/bus_transfer_bench
#include "codec/codec_bus.h"
#include "equaliser/equaliser.h"
#include "app/app_state.h"
#include "testing/fresh_device.h"

#include <benchmark/benchmark.h>

namespace {

void WithOpenBus(benchmark::State& state, void (*unit)()) {
    handheld::testing::FreshDevice device;
    if (!OpenCodecBus()) {
        state.SkipWithError("the bus did not open");
        return;
    }
    for (auto _ : state)
        unit();
    CloseCodecBus();
}

void WriteUnit() {
    WriteExtRegister(0x07, 0x2000);
}
void ModifyUnit() {
    ModifyExtRegister(0x12, 0xFFF8, 5);
}
void WholeEqualiser() {
    ProgramEqualiser();
}

void BM_WriteExtRegister(benchmark::State& state) {
    WithOpenBus(state, WriteUnit);
}
void BM_ModifyExtRegister(benchmark::State& state) {
    WithOpenBus(state, ModifyUnit);
}
void BM_ProgramEqualiser(benchmark::State& state) {
    ResetSettings();
    WithOpenBus(state, WholeEqualiser);
}

BENCHMARK(BM_WriteExtRegister);
BENCHMARK(BM_ModifyExtRegister);
BENCHMARK(BM_ProgramEqualiser);

} // namespace

BENCHMARK_MAIN();
