// Equaliser programming: the slider-to-code rule, and the exact bus traffic
// of each operation against the handheld's codec.
#include "equaliser/equaliser.h"

#include "app/app_state.h"
#include "codec/codec_bus.h"
#include "testing/codec_probe.h"
#include "testing/fresh_device_test.h"
#include "ui/resources/resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using handheld::testing::BusTrace;
using handheld::testing::CodecExt;
using handheld::testing::SetCodecExt;
using Trace = std::vector<std::string>;

// Pairs a slider position with the 16-bit code expected for it. Negative codes stand in two's
// complement, so 0xC000 means -16384, a gain of -2.0.
struct GainCase {
    int position;
    WORD code;
};

// gtest finds this by argument-dependent lookup, so a failing case shows its position instead of
// raw bytes.
void PrintTo(const GainCase& c, std::ostream* out) {
    *out << "position " << c.position;
}

class GainRule : public ::testing::TestWithParam<GainCase> {};

// Pure arithmetic, so neither a device nor an open bus is needed.
TEST_P(GainRule, PositionGivesCode) {
    EXPECT_EQ(GainToCode(PositionToGain(GetParam().position)), GetParam().code);
}

// Position 1 gives -49 * 0.04 = -1.96, times 8192 = -16056.32, truncated toward zero to -16056,
// which is 0xC148. Position 50 + 6553599 stays just below 2^31: rounding to float leaves
// 2147483264, or 0x7FFFFE80, hence 0xFE80. One step further reaches 2^31 and saturates to
// 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(Equaliser, GainRule,
                         ::testing::Values(
                             // The slider's range.
                             GainCase{0, 0xC000}, GainCase{1, 0xC148}, GainCase{25, 0xE000},
                             GainCase{49, 0xFEB9}, GainCase{50, 0x0000}, GainCase{51, 0x0147},
                             GainCase{75, 0x2000}, GainCase{99, 0x3EB8}, GainCase{100, 0x4000},
                             // Stored positions outside it keep the low 16 bits of the rule.
                             GainCase{150, 0x8000}, GainCase{200, 0xC000}, GainCase{-50, 0x8000},
                             // Where the product leaves the 32-bit range it saturates.
                             GainCase{50 + 6553599, 0xFE80}, GainCase{50 + 6553600, 0xFFFF},
                             GainCase{50 - 6553600, 0x0000}, GainCase{50 - 6553601, 0x0000},
                             GainCase{INT_MAX, 0xFFFF}, GainCase{INT_MIN, 0x0000}));

TEST(Equaliser, CodesAreSymmetricAndNeverTheMostNegative) {
    for (int d = 0; d <= 50; ++d) {
        WORD up = GainToCode(PositionToGain(50 + d));
        WORD down = GainToCode(PositionToGain(50 - d));
        // Opposite codes cancel modulo 65536: 0x4000 + 0xC000 wraps to 0. This holds because the
        // conversion truncates toward zero; rounding down would make distance 1 give 327 and -328.
        EXPECT_EQ((WORD)(up + down), 0) << "distance " << d;
        EXPECT_EQ(up, (WORD)(LONG)(d * 327.68)) << "distance " << d;
        // The largest magnitude within the slider's range is 16384, half of what 0x8000 stands
        // for.
        EXPECT_NE(up, 0x8000);
        EXPECT_NE(down, 0x8000);
    }
    // NaN fails every ordered comparison, so GainToCode has to catch it before its range checks.
    EXPECT_EQ(GainToCode(NAN), 0);
}

class EqualiserTest : public handheld::testing::FreshDeviceTest {
  protected:
    void SetUp() override {
        // The settings are global, so values stored by one test would otherwise reach the next.
        ResetSettings();
        ASSERT_TRUE(OpenCodecBus());
        handheld::testing::ClearBusTrace();
    }
    void TearDown() override { CloseCodecBus(); }
};

// The 38 transfers of the whole equaliser, for register 0x10 reading
// `control` and 0x12 reading `volumeRegister`, the given volume step and
// band codes.
Trace WholeEqualiser(WORD control, WORD volumeRegister, int volume, const WORD codes[5]) {
    // The longest line, such as "W 6a 0012", takes 9 characters and the terminator.
    char line[16];
    Trace trace;
    auto add = [&](const char* format, unsigned value) {
        std::snprintf(line, sizeof line, format, value);
        trace.push_back(line);
    };
    // Mirrors ModifyExtRegister: the index is written again before the data, so each change costs
    // four transfers.
    auto modify = [&](unsigned ext, WORD before, WORD after) {
        add("W 6a %04x", ext);
        add("R 6c %04x", before);
        add("W 6a %04x", ext);
        add("W 6c %04x", after);
    };
    modify(0x10, control, control | 0x8000);
    // Carried forward because every later modify of 0x10 reads back what the previous one wrote.
    control |= 0x8000;
    modify(0x12, volumeRegister, (volumeRegister & 0xFFF8) | (volume & 7));
    const unsigned bandRegisters[5] = {0x01, 0x04, 0x07, 0x0A, 0x0C};
    for (int k = 0; k < 5; ++k) {
        add("W 6a %04x", bandRegisters[k]);
        add("W 6c %04x", codes[k]);
    }
    // From 0x00E0 the register goes through 0x80E0, 0x80E1, 0x80E3, 0x80E7 and 0x80EF to 0x80FF.
    // The total is 4 for the master, 4 for the volume, 10 for the gains and 20 for these bits.
    for (int k = 0; k < 5; ++k) {
        modify(0x10, control, control | (1 << k));
        control |= 1 << k;
    }
    return trace;
}

TEST_F(EqualiserTest, DefaultsProgramMasterVolumeFlatGainsAndBandBits) {
    SetCodecExt(0x12, 0x2A05);
    ProgramEqualiser();
    const WORD flat[5] = {0, 0, 0, 0, 0};
    Trace trace = BusTrace();
    EXPECT_EQ(trace.size(), 38u);
    EXPECT_EQ(trace, WholeEqualiser(0x00E0, 0x2A05, 1, flat));
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
    EXPECT_EQ(CodecExt(0x12), 0x2A01);
}

TEST_F(EqualiserTest, DisableClearsOnlyTheMasterBit) {
    SetCodecExt(0x10, 0x00E0);
    ProgramEqualiser();
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
    StoreSetting(&AppState.Settings.Freq[2], 100);
    // StoreSetting alone does not write to the codec; this call puts 2.0 * 8192 = 0x4000 into
    // register 0x07.
    SetBandPosition(2, 100);
    handheld::testing::ClearBusTrace();

    DisableEqualiser(NULL);
    EXPECT_EQ(BusTrace(), (Trace{"W 6a 0010", "R 6c 80ff", "W 6a 0010", "W 6c 00ff"}));
    EXPECT_EQ(CodecExt(0x10), 0x00FF);
    EXPECT_EQ(CodecExt(0x07), 0x4000); // gains stay as they were
    EXPECT_EQ(CodecExt(0x12) & 7, 1);
}

TEST_F(EqualiserTest, StoredSettingsOutsideTheSliderRangesAreMaskedNotRejected) {
    StoreSetting(&AppState.Settings.VolOut, 9);
    const LONG positions[5] = {0, 25, 150, 75, 200};
    for (int k = 0; k < 5; ++k)
        StoreSetting(&AppState.Settings.Freq[k], positions[k]);
    SetCodecExt(0x12, 0xFFFF);
    ProgramEqualiser();
    // Position 200 gives 6.0 * 8192 = 49152, whose low 16 bits equal the code of position 0.
    const WORD codes[5] = {0xC000, 0xE000, 0x8000, 0x2000, 0xC000};
    EXPECT_EQ(BusTrace(), WholeEqualiser(0x00E0, 0xFFFF, 9, codes));
    EXPECT_EQ(CodecExt(0x12), 0xFFF9); // volume bits 001, the 13 upper bits kept
}

// A band gain fills its whole register and needs no read. The volume shares its register with 13
// other bits, so it takes a read-modify-write: (0x2A05 & 0xFFF8) | 7 = 0x2A07.
TEST_F(EqualiserTest, SingleChangesWriteOneRegisterEach) {
    SetBandPosition(2, 1);
    SetBandPosition(4, 100);
    SetOutputVolume(7);
    EXPECT_EQ(BusTrace(), (Trace{"W 6a 0007", "W 6c c148", "W 6a 000c", "W 6c 4000", "W 6a 0012",
                                 "R 6c 2a05", "W 6a 0012", "W 6c 2a07"}));
}

// Fills controls in the order of ids, which the expectations below index by. The caller destroys
// the dialog, and its children go with it.
HWND CreatePanel(std::vector<HWND>& controls) {
    InitCommonControls();
    HWND dialog =
        CreateWindowExW(0, L"Dialog", L"Panel", WS_VISIBLE, 0, 0, 240, 320, NULL, NULL, NULL, NULL);
    const int ids[] = {IDC_VOLUME, IDC_ENABLE, IDC_BAND0, IDC_BAND1,
                       IDC_BAND2,  IDC_BAND3,  IDC_BAND4, IDC_RESET};
    // All start disabled, so an enabled control afterwards shows that ApplyEqualiser reached it.
    // Trackbars serve for every id, since only the id and the enabled state matter here.
    for (int id : ids)
        controls.push_back(CreateWindowExW(0, L"msctls_trackbar32", L"",
                                           WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, 10, 10,
                                           dialog, (HMENU)(ULONG_PTR)id, NULL, NULL));
    return dialog;
}

TEST_F(EqualiserTest, ApplyAndDisableSwitchTheSixSlidersOnly) {
    std::vector<HWND> controls;
    HWND dialog = CreatePanel(controls);
    for (HWND control : controls)
        ASSERT_NE(control, (HWND)NULL);
    ApplyEqualiser(dialog);
    // Volume and the five bands follow the switch; check box and Reset not.
    const bool follows[] = {true, false, true, true, true, true, true, false};
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(IsWindowEnabled(controls[i]) != FALSE, follows[i]) << "control " << i;
    DisableEqualiser(dialog);
    for (HWND control : controls)
        EXPECT_FALSE(IsWindowEnabled(control));
    DestroyWindow(dialog);
}

TEST_F(EqualiserTest, ApplyWithNullWindowProgramsTheCodecAsWithALiveOne) {
    std::vector<HWND> controls;
    HWND dialog = CreatePanel(controls);
    ApplyEqualiser(dialog);
    Trace withWindow = BusTrace();

    // The first run left 0x80FF and 0x2A01 in these registers. Their reads appear in the trace, so
    // both must be put back for the two traces to match; the gains are written without a read and
    // need no reset.
    SetCodecExt(0x10, 0x00E0);
    SetCodecExt(0x12, 0x2A05);
    handheld::testing::ClearBusTrace();
    ApplyEqualiser(NULL);
    EXPECT_EQ(BusTrace(), withWindow);
    EXPECT_EQ(withWindow.size(), 38u);
    DestroyWindow(dialog);
}

} // namespace
