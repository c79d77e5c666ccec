/*
 * equaliser.h: the codec's equaliser programmed from the settings in
 * AppState: a master switch, five band gains, five band-enable bits and a
 * 3-bit output volume, all in the codec's extended registers; and the two
 * whole-equaliser operations, which also enable or disable the dialog's six
 * sliders.
 */
#ifndef EQUALISER_H
#define EQUALISER_H

#include <windows.h>

#define EXT_BAND0_GAIN 0x01
#define EXT_BAND1_GAIN 0x04
#define EXT_BAND2_GAIN 0x07
#define EXT_BAND3_GAIN 0x0A
#define EXT_BAND4_GAIN 0x0C
#define EXT_EQ_CONTROL 0x10       /* master bit and the five band-enable bits */
#define EXT_EQ_OUTPUT_VOLUME 0x12 /* bits 2..0: the volume step */

#define EQ_MASTER_ENABLE 0x8000

/* Slider position 0..100 (50 flat) to gain -2.0 .. +2.0 in steps of 0.04. */
float PositionToGain(int position);
/* Gain to the codec's signed fixed-point code (8192 = 1.0), low 16 bits. */
WORD GainToCode(float gain);

void SetBandGain(int band, float gain);
void SetBandPosition(int band, int position);
void SetOutputVolume(int volume);
void SetMasterEnable(BOOL on);
void EnableBand(int band);

/* Writes the whole equaliser from the settings: 38 transfers. */
void ProgramEqualiser();

/* Enables or disables the volume slider and the five band sliders. A null
   window has no sliders, so the calls then have no effect. */
void SetSlidersEnabled(HWND window, BOOL on);
/* Sliders on, then the whole equaliser written. */
void ApplyEqualiser(HWND window);
/* Sliders off, then the master bit cleared; nothing else in the codec. */
void DisableEqualiser(HWND window);

#endif /* EQUALISER_H */
