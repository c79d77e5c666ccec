#include "settings/settings.h"

#include "app/app_state.h"

static const WCHAR SettingsKey[] = L"Software\\Orvane\\EQUALISER";

#define SETTING_COUNT (2 + BAND_COUNT)

static const LPCWSTR SettingNames[SETTING_COUNT] = {L"Enabled", L"VolOut", L"Freq0", L"Freq1",
                                                    L"Freq2",   L"Freq3",  L"Freq4"};

/* The field of the i-th setting, in the registry's order. */
static LONG volatile* SettingField(int i) {
    if (i == 0)
        return &AppState.Settings.Enabled;
    if (i == 1)
        return &AppState.Settings.VolOut;
    return &AppState.Settings.Freq[i - 2];
}

void LoadSettings() {
    HKEY key;
    int i;

    ResetSettings();
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return;
    for (i = 0; i < SETTING_COUNT; ++i) {
        DWORD type = REG_NONE;
        DWORD data = 0;
        DWORD size = sizeof(data);
        LONG result = RegQueryValueExW(key, SettingNames[i], NULL, &type, (LPBYTE)&data, &size);
        /* A value shorter than 4 bytes would leave part of the buffer as it
           was, so only a whole REG_DWORD counts; anything else keeps the
           default. */
        if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data))
            continue;
        if (i == 0)
            data = data != 0 ? 1 : 0;
        StoreSetting(SettingField(i), (LONG)data);
    }
    RegCloseKey(key);
}

void SaveSettings() {
    HKEY key;
    int i;

    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, NULL, REG_OPTION_NON_VOLATILE, 0, NULL,
                        &key, NULL) != ERROR_SUCCESS)
        return;
    for (i = 0; i < SETTING_COUNT; ++i) {
        DWORD data = (DWORD)ReadSetting(SettingField(i));
        RegSetValueExW(key, SettingNames[i], 0, REG_DWORD, (const BYTE*)&data, sizeof(data));
    }
    RegCloseKey(key);
}
