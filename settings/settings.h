/*
 * settings.h: the seven equaliser settings kept in the registry between
 * runs, under HKEY_LOCAL_MACHINE\Software\Orvane\EQUALISER, each a
 * REG_DWORD named as its field: Enabled, VolOut, Freq0..Freq4.
 */
#ifndef SETTINGS_H
#define SETTINGS_H

/* The defaults, then whatever the registry holds. Enabled is stored first. */
void LoadSettings();
/* All seven values, written in the same order. */
void SaveSettings();

#endif /* SETTINGS_H */
