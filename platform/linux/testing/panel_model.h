// What the panel must do, worked out from the settings and from the rules the
// panel is built to (the gain rule, the masks of the equaliser registers, the
// switch-on and switch-off sequences, the settings' load and save rules) and
// from the handheld's own rules (the dialog manager's keys, the trackbar's
// moves, what suspend, resume and the bus switch do to the chip). It never
// calls the program: the random run compares the real panel with it.
//
// A step is one thing a user, the power manager or the bus does. Each step
// says whether it can be taken in the model's state (a hidden panel has no
// soft keys to press, a panel that is not running cannot be slid), so that
// any subsequence of a run can be replayed: a step that cannot be taken there
// is passed over, by the model and the driver alike.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace handheld::panel_model {

// The panel's controls, by the ids the dialog template gives them.
constexpr int kVolumeSlider = 1001;
constexpr int kSwitch = 1002;      // "Enable equaliser"
constexpr int kBandSlider0 = 1003; // bands 0..4 are 1003..1007
constexpr int kBandSlider4 = 1007;
constexpr int kResetButton = 1008;

// The seven registry values, in the order the panel saves them.
constexpr int kSettingCount = 7;
extern const char* const kSettingNames[kSettingCount]; // "Enabled", "VolOut", "Freq0"...

struct StoredValue {
    enum class Type { Absent, Dword, Text } type = Type::Absent;
    std::uint32_t dword = 0;
    bool operator==(const StoredValue& other) const {
        return type == other.type && (type != Type::Dword || dword == other.dword);
    }
};
using Registry = std::array<StoredValue, kSettingCount>;

// The extended registers the panel writes, in the order Registers() gives them.
constexpr int kRegisterCount = 7;
extern const std::uint16_t
    kRegisterNumbers[kRegisterCount]; // 0x01, 0x04, 0x07, 0x0a, 0x0c, 0x10, 0x12
using Registers = std::array<std::uint16_t, kRegisterCount>;

// The five bands' gain registers, and the code a band's slider position
// must put there.
constexpr int kBandCount = 5;
extern const std::uint16_t kBandGain[kBandCount]; // 0x01, 0x04, 0x07, 0x0a, 0x0c
std::uint16_t GainCode(std::int32_t position);

enum class StepKind {
    ClickSwitch,   // a tap on "Enable equaliser" (1002)
    ClickReset,    // a tap on Reset (1008)
    ClickSlider,   // a tap on a slider: only taken where it is refused (disabled or hidden)
    Slide,         // a drag of slider `control`'s thumb to `value`
    Key,           // key `key` to the panel's focused control
    Hide,          // the left soft key
    SecondStart,   // the program started again while it runs
    Exit,          // the right soft key
    Start,         // the program started while it does not run
    WriteRegistry, // the registry file rewritten while the program does not run
    Suspend,       // handheld power suspend
    Resume,        // handheld power resume
    Notify,        // one broadcast of `broadcastKind` with `flags`
    BusOff,        // handheld bus off
    BusOn,         // handheld bus on
    ChipFault,     // handheld codec fail off|reads|all: `value` 0, 1 or 2
};

struct Step {
    StepKind kind = StepKind::ClickSwitch;
    int control = 0;                 // Slide, ClickSlider
    int value = 0;                   // Slide; ChipFault's mode
    std::string key;                 // Key: "tab", "shift+tab", "space", "pageup"...
    std::uint32_t broadcastKind = 0; // Notify
    std::uint32_t flags = 0;         // Notify
    Registry registry;               // WriteRegistry
};

// "Slide", "Key", "Notify"...: the kind's name in a run's figures.
const char* KindName(StepKind kind);

// The step as the handheld command (or the shell) would take it, so that a
// shrunk run can be followed by hand.
std::string Describe(const Step& step);

// "W 6a 0007", as the bus trace prints a transfer.
using Transfer = std::string;

// What one step must cause.
struct Effect {
    bool refused = false;            // the request must fail, and change nothing
    std::vector<Transfer> transfers; // the bus trace of the step, in order
    int watcherApplies = 0; // re-applications the watcher must make, with or without transfers
};

class PanelModel {
  public:
    // A device whose registry holds `registry`, with the chip at its power-on
    // values, the bus on and the device on; the program is not running.
    explicit PanelModel(const Registry& registry);

    bool CanApply(const Step& step) const;
    Effect Apply(const Step& step); // only for a step CanApply allows

    bool Running() const { return running_; }
    bool Shown() const { return running_ && shown_; }
    bool BusOn() const { return busOn_; }
    bool Powered() const { return powered_; }

    Registers ChipRegisters() const;
    const Registry& SavedRegistry() const { return registry_; }
    // The lines `handheld controls` prints for 1001..1008 (the two static
    // texts left out), in the template's order.
    std::vector<std::string> Controls() const;

  private:
    struct Settings {
        std::uint32_t enabled = 0;
        std::int32_t volOut = 1;
        std::int32_t freq[5] = {50, 50, 50, 50, 50};
    };

    // The chip side: whether a transfer of this direction reaches the chip
    // now, and the panel's bus units as the chip sees them.
    bool Reaches(char direction) const;
    void WriteExt(std::uint16_t ext, std::uint16_t value, Effect& effect);
    void ModifyExt(std::uint16_t ext, std::uint16_t keep, std::uint16_t set, Effect& effect);
    void ChipPowerOn();

    // The panel's own operations.
    void LoadSettings();
    void SaveSettings();
    void ProgramEqualiser(Effect& effect);
    void ApplyEqualiser(Effect& effect);
    void DisableEqualiser(Effect& effect);
    void SetBandPosition(int band, std::int32_t position, Effect& effect);
    void SetOutputVolume(std::int32_t volume, Effect& effect);
    void SliderMoved(int control, Effect& effect); // one WM_HSCROLL from `control`
    void Reset(Effect& effect);
    void SwitchClicked(Effect& effect);
    void Ended();

    // The dialog manager's side.
    bool Enabled(int control) const;
    int NextEnabled(const int* order, int count, int from, bool backwards) const;
    int NextTabStop(bool backwards) const;
    int NextInGroup(bool backwards) const;
    void KeyPressed(const std::string& key, Effect& effect);
    void Broadcast(std::uint32_t kind, std::uint32_t flags, Effect& effect);

    Registry registry_;
    std::uint16_t ext_[0x20] = {};
    bool busOn_ = true;
    bool powered_ = true;
    int fault_ = 0; // the chip refuses: 0 nothing, 1 reads, 2 every transfer

    bool running_ = false;
    bool shown_ = false;
    Settings settings_;
    bool checked_ = false;
    bool slidersEnabled_ = false;
    int positions_[6] = {}; // 1001, 1003..1007
    int focus_ = 0;         // the focused control's id
};

// The index into a PanelModel's slider positions of slider `control`.
int SliderIndex(int control);
int SliderMaximum(int control);

// A step that can be taken in the model's state, drawn at random.
Step RandomStep(const PanelModel& model, std::mt19937& random);
Registry RandomRegistry(std::mt19937& random);

} // namespace handheld::panel_model
