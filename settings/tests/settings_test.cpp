// The settings store against the handheld's registry file: what each stored
// registry loads as, and what is stored back at exit.
#include "settings/settings.h"

#include "app/app_state.h"
#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Settings = std::array<LONG, 7>; // Enabled, VolOut, Freq0..Freq4
// In the order of kNames: switched off, VolOut 1 and every band at 50.
const Settings kDefaults = {0, 1, 50, 50, 50, 50, 50};
const wchar_t* const kNames[7] = {L"Enabled", L"VolOut", L"Freq0", L"Freq1",
                                  L"Freq2",   L"Freq3",  L"Freq4"};

// Index 2 + k is Freq[k], so s[6] is Freq4; StoreSettings uses the same mapping the other way.
Settings CurrentSettings() {
    Settings s;
    s[0] = ReadSetting(&AppState.Settings.Enabled);
    s[1] = ReadSetting(&AppState.Settings.VolOut);
    for (int k = 0; k < 5; ++k)
        s[2 + k] = ReadSetting(&AppState.Settings.Freq[k]);
    return s;
}

void StoreSettings(const Settings& s) {
    StoreSetting(&AppState.Settings.Enabled, s[0]);
    StoreSetting(&AppState.Settings.VolOut, s[1]);
    for (int k = 0; k < 5; ++k)
        StoreSetting(&AppState.Settings.Freq[k], s[2 + k]);
}

// Each stored value as REG_DWORD data, or -1 where it is missing or of
// another type or size.
Settings StoredSettings() {
    Settings stored;
    // Filled before the key is opened, so that a missing key also comes back as seven times -1. A
    // stored 0xFFFFFFFF would read as -1 too and could not be told from a missing value.
    stored.fill(-1);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\EQUALISER", 0, 0, &key) !=
        ERROR_SUCCESS)
        return stored;
    for (int i = 0; i < 7; ++i) {
        // Set afresh on each pass, because RegQueryValueExW overwrites the size with the length it
        // found; a short value would otherwise shrink the buffer offered to the next one.
        DWORD type = 0, data = 0, size = sizeof data;
        if (RegQueryValueExW(key, kNames[i], NULL, &type, (LPBYTE)&data, &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == 4)
            stored[i] = (LONG)data;
    }
    RegCloseKey(key);
    return stored;
}

// Binary mode keeps the line ends as they are in the file, so that a comparison is byte for byte.
// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsTest : public handheld::testing::FreshDeviceTest {
  protected:
    std::filesystem::path RegistryFile() const { return device_.Directory() / "registry.reg"; }
    void InstallFixture(const std::string& name) {
        // copy_file throws when the target exists, so a test installs at most one fixture, and
        // does so before anything is saved.
        std::filesystem::copy_file(std::filesystem::path(SETTINGS_FIXTURES) / name, RegistryFile());
    }
};

struct LoadCase {
    const char* fixture; // under tests/fixtures, or "" for a clean registry
    Settings loaded;
    Settings saved; // after saving the loaded settings unchanged
};

// Found by GoogleTest through overload lookup; a failing case is then reported by its fixture's
// name instead of the bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << (*c.fixture ? c.fixture : "clean registry");
}

class SettingsCases : public SettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsCases, LoadsAsTheRulesSayAndSavesAllSeven) {
    const LoadCase& c = GetParam();
    if (*c.fixture)
        InstallFixture(c.fixture);
    // No expected row contains a 7, so a field that LoadSettings failed to reset or to load shows
    // up in the comparison.
    StoreSettings({7, 7, 7, 7, 7, 7, 7}); // whatever the last run left in memory
    LoadSettings();
    EXPECT_EQ(CurrentSettings(), c.loaded);
    SaveSettings();
    // Read back from the registry with type and size checked, so a string or a short value that
    // survived the save would appear as -1.
    EXPECT_EQ(StoredSettings(), c.saved);
}

// freq2_string.reg expects Freq4 to load as 10 while Freq2 stays at 50: a refused value must not
// stop the loop from reaching those after it.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsCases,
    ::testing::Values(
        LoadCase{"", kDefaults, kDefaults},
        LoadCase{"user_settings.reg", {1, 3, 10, 20, 30, 40, 90}, {1, 3, 10, 20, 30, 40, 90}},
        // Any nonzero Enabled is on.
        LoadCase{"enabled_5.reg", {1, 1, 50, 50, 50, 50, 50}, {1, 1, 50, 50, 50, 50, 50}},
        // Out of the slider's range, but taken as stored and kept.
        LoadCase{"volout_9.reg", {0, 9, 50, 50, 50, 50, 50}, {0, 9, 50, 50, 50, 50, 50}},
        // A string leaves the default, and is replaced by a REG_DWORD.
        LoadCase{"freq2_string.reg", {0, 1, 50, 50, 50, 50, 10}, {0, 1, 50, 50, 50, 50, 10}},
        // Short, long and binary values all leave their defaults.
        LoadCase{"wrong_sizes_and_types.reg", kDefaults, kDefaults},
        LoadCase{"other_case_crlf.reg", {1, 1, 50, 50, 50, 50, 0}, {1, 1, 50, 50, 50, 50, 0}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so the extension
        // is cut off: "volout_9.reg" becomes "volout_9". Without a dot, find returns npos and
        // substr keeps the whole name.
        std::string name = *info.param.fixture ? info.param.fixture : "clean_registry";
        return name.substr(0, name.find('.'));
    });

// Loading opens the key but does not create it; only SaveSettings may bring the file into being.
TEST_F(SettingsTest, LoadingAFreshDeviceWritesNothing) {
    LoadSettings();
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

TEST_F(SettingsTest, SavingLeavesOtherKeysAndValuesAlone) {
    InstallFixture("with_neighbours.reg");
    LoadSettings();
    EXPECT_EQ(CurrentSettings(), (Settings{0, 2, 50, 50, 50, 50, 50}));
    SaveSettings();
    std::string text = ReadFile(RegistryFile());
    // Searched for in the file's text, because StoredSettings looks at the seven known names only
    // and would not notice a lost neighbour.
    EXPECT_NE(text.find("\"Owner\"=\"Zelto\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Balance\"=dword:00000007"), std::string::npos) << text;
    EXPECT_EQ(StoredSettings(), (Settings{0, 2, 50, 50, 50, 50, 50}));
}

TEST_F(SettingsTest, SavedFileIsTheRegistryExportOfTheSevenValues) {
    StoreSettings({1, 7, 0, 25, 50, 75, 100});
    SaveSettings();
    // The numbers are hexadecimal with eight digits: 25 is 00000019, 50 is 00000032, 75 is
    // 0000004b and 100 is 00000064. The parent keys get sections of their own although they hold
    // no values, and the values follow in the order SaveSettings writes them.
    EXPECT_EQ(ReadFile(RegistryFile()), "Windows Registry Editor Version 5.00\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software]\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\Orvane]\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n"
                                        "\"Enabled\"=dword:00000001\n"
                                        "\"VolOut\"=dword:00000007\n"
                                        "\"Freq0\"=dword:00000000\n"
                                        "\"Freq1\"=dword:00000019\n"
                                        "\"Freq2\"=dword:00000032\n"
                                        "\"Freq3\"=dword:0000004b\n"
                                        "\"Freq4\"=dword:00000064\n"
                                        "\n");
}

// The fixture's 1, 3, 10, 20, 30, 40, 90 must all be overwritten; a save that skipped fields equal
// to their default would leave the old numbers stored.
TEST_F(SettingsTest, ResetThenSaveStoresTheDefaults) {
    InstallFixture("user_settings.reg");
    LoadSettings();
    ResetSettings();
    SaveSettings();
    EXPECT_EQ(StoredSettings(), kDefaults);
}

} // namespace
