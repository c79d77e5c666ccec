#include "equaliser/equaliser.h"

#include "app/app_state.h"
#include "codec/codec_bus.h"
#include "ui/resources/resource.h"

static const WORD BandGainRegister[BAND_COUNT] = {EXT_BAND0_GAIN, EXT_BAND1_GAIN, EXT_BAND2_GAIN,
                                                  EXT_BAND3_GAIN, EXT_BAND4_GAIN};

/* The sliders that follow the master switch, in the order they are changed. */
static const int SliderIds[] = {IDC_VOLUME, IDC_BAND0, IDC_BAND1, IDC_BAND2, IDC_BAND3, IDC_BAND4};

float PositionToGain(int position) {
    /* The subtraction is done in double so that a stored position near the
       ends of the 32-bit range cannot overflow. */
    return (float)(((double)position - 50.0) * 0.04);
}

WORD GainToCode(float gain) {
    float scaled = gain * 8192.0f;
    LONG code;
    /* A stored position far outside 0..100 gives a product beyond the 32-bit
       range, where a plain conversion is undefined: saturate instead. */
    if (scaled != scaled)
        code = 0;
    else if (scaled >= 2147483648.0f)
        code = 2147483647;
    else if (scaled < -2147483648.0f)
        code = -2147483647 - 1;
    else
        code = (LONG)scaled; /* truncates toward zero */
    return (WORD)((DWORD)code & 0xFFFF);
}

void SetBandGain(int band, float gain) {
    WriteExtRegister(BandGainRegister[band], GainToCode(gain));
}

void SetBandPosition(int band, int position) {
    SetBandGain(band, PositionToGain(position));
}

void SetOutputVolume(int volume) {
    ModifyExtRegister(EXT_EQ_OUTPUT_VOLUME, 0xFFF8, (WORD)(volume & 7));
}

void SetMasterEnable(BOOL on) {
    if (on)
        ModifyExtRegister(EXT_EQ_CONTROL, 0xFFFF, EQ_MASTER_ENABLE);
    else
        ModifyExtRegister(EXT_EQ_CONTROL, 0x7FFF, 0);
}

void EnableBand(int band) {
    ModifyExtRegister(EXT_EQ_CONTROL, 0xFFFF, (WORD)(1 << band));
}

void ProgramEqualiser() {
    int band;
    /* Master first, so the gains that follow take effect as they land. Each
       setting is read when its step runs. */
    SetMasterEnable(TRUE);
    SetOutputVolume(ReadSetting(&AppState.Settings.VolOut));
    for (band = 0; band < BAND_COUNT; ++band)
        SetBandPosition(band, ReadSetting(&AppState.Settings.Freq[band]));
    for (band = 0; band < BAND_COUNT; ++band)
        EnableBand(band);
}

void SetSlidersEnabled(HWND window, BOOL on) {
    size_t i;
    for (i = 0; i < sizeof(SliderIds) / sizeof(SliderIds[0]); ++i)
        EnableWindow(GetDlgItem(window, SliderIds[i]), on);
}

void ApplyEqualiser(HWND window) {
    SetSlidersEnabled(window, TRUE);
    ProgramEqualiser();
}

void DisableEqualiser(HWND window) {
    SetSlidersEnabled(window, FALSE);
    SetMasterEnable(FALSE);
}
