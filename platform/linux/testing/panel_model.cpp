#include "testing/panel_model.h"

#include <algorithm>
#include <cstdio>

namespace handheld::panel_model {

const char* const kSettingNames[kSettingCount] = {"Enabled", "VolOut", "Freq0", "Freq1",
                                                  "Freq2",   "Freq3",  "Freq4"};
const std::uint16_t kRegisterNumbers[kRegisterCount] = {0x01, 0x04, 0x07, 0x0A, 0x0C, 0x10, 0x12};
const std::uint16_t kBandGain[kBandCount] = {0x01, 0x04, 0x07, 0x0A, 0x0C};

// The slider-to-gain rule: position p stands for (p - 50) x 0.04, taken in
// double and narrowed to single precision; the code is that gain x 8192 in
// single precision, truncated toward zero, its low 16 bits.
std::uint16_t GainCode(std::int32_t position) {
    float gain = static_cast<float>(static_cast<double>(std::int64_t(position) - 50) * 0.04);
    float scaled = gain * 8192.0f;
    return static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)) & 0xFFFF);
}

namespace {

const std::uint16_t kEqControl = 0x10;
const std::uint16_t kOutputVolume = 0x12;
const std::uint16_t kMasterEnable = 0x8000;

const std::uint32_t kPowerStateOn = 0x00010000;
const std::uint32_t kPowerStateSuspend = 0x00200000;
const std::uint32_t kTransition = 1, kResume = 2; // the watcher asks for both
const std::uint32_t kWatcherMask = kTransition | kResume;

// The tab order: the template's controls that take the focus.
const int kTabOrder[] = {kVolumeSlider,    kSwitch,          kBandSlider0, kBandSlider0 + 1,
                         kBandSlider0 + 2, kBandSlider0 + 3, kBandSlider4, kResetButton};
// The "Volume:" label, a static, which begins the group of the sliders and
// the check box; it takes no focus.
const int kLabel = -1;
const int kSliders[] = {kVolumeSlider,    kBandSlider0,     kBandSlider0 + 1,
                        kBandSlider0 + 2, kBandSlider0 + 3, kBandSlider4};
// The group that the arrows move the focus in: the label, the volume slider,
// the check box and the band sliders. Reset is alone in its own, behind the
// disabled credit line.
const int kSliderGroup[] = {kLabel,           kVolumeSlider,    kSwitch,          kBandSlider0,
                            kBandSlider0 + 1, kBandSlider0 + 2, kBandSlider0 + 3, kBandSlider4};

Transfer Formatted(char direction, std::uint8_t reg, std::uint16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%c %02x %04x", direction, reg, value);
    return text;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

bool IsSlider(int control) {
    return control == kVolumeSlider || (control >= kBandSlider0 && control <= kBandSlider4);
}

} // namespace

int SliderIndex(int control) {
    return control == kVolumeSlider ? 0 : control - kBandSlider0 + 1;
}
int SliderMaximum(int control) {
    return control == kVolumeSlider ? 7 : 100;
}

const char* KindName(StepKind kind) {
    static const char* const kNames[] = {
        "ClickSwitch", "ClickReset", "ClickSlider", "Slide",         "Key",     "Hide",
        "SecondStart", "Exit",       "Start",       "WriteRegistry", "Suspend", "Resume",
        "Notify",      "BusOff",     "BusOn",       "ChipFault"};
    return kNames[static_cast<int>(kind)];
}

std::string Describe(const Step& step) {
    const std::string panel = "handheld ";
    const std::string title = " \"Zelto Equaliser\" ";
    switch (step.kind) {
    case StepKind::ClickSwitch:
        return panel + "click" + title + std::to_string(kSwitch);
    case StepKind::ClickReset:
        return panel + "click" + title + std::to_string(kResetButton);
    case StepKind::ClickSlider:
        return panel + "click" + title + std::to_string(step.control) + "   (refused)";
    case StepKind::Slide:
        return panel + "slide" + title + std::to_string(step.control) + " " +
               std::to_string(step.value);
    case StepKind::Key:
        return panel + "key" + title + step.key;
    case StepKind::Hide:
        return panel + "softkey" + title + "left";
    case StepKind::SecondStart:
        return "equaliser   (a second start)";
    case StepKind::Exit:
        return panel + "softkey" + title + "right";
    case StepKind::Start:
        return "equaliser &";
    case StepKind::WriteRegistry: {
        std::string text = "registry.reg holds:";
        for (int i = 0; i < kSettingCount; ++i) {
            const StoredValue& value = step.registry[i];
            if (value.type == StoredValue::Type::Absent)
                continue;
            text +=
                std::string(" \"") + kSettingNames[i] + "\"=" +
                (value.type == StoredValue::Type::Text ? "\"text\"" : "dword:" + Hex(value.dword));
        }
        return text;
    }
    case StepKind::Suspend:
        return panel + "power suspend";
    case StepKind::Resume:
        return panel + "power resume";
    case StepKind::Notify:
        return panel + "power notify " +
               (step.broadcastKind == kTransition ? std::string("transition")
                : step.broadcastKind == kResume   ? std::string("resume")
                                                  : Hex(step.broadcastKind)) +
               " " + Hex(step.flags);
    case StepKind::BusOff:
        return panel + "bus off";
    case StepKind::BusOn:
        return panel + "bus on";
    case StepKind::ChipFault:
        return panel + "codec fail " +
               (step.value == 0   ? "off"
                : step.value == 1 ? "reads"
                                  : "all");
    }
    return "?";
}

PanelModel::PanelModel(const Registry& registry) : registry_(registry) {
    ChipPowerOn();
}

// ---- The chip ----

void PanelModel::ChipPowerOn() {
    std::fill(std::begin(ext_), std::end(ext_), 0);
    ext_[kEqControl] = 0x00E0;
    ext_[kOutputVolume] = 0x2A05;
}

bool PanelModel::Reaches(char direction) const {
    // Nothing reaches a chip without power or over a bus that is off; a chip
    // in its fault mode refuses reads, or everything, whatever its power.
    if (!busOn_ || !powered_ || fault_ == 2)
        return false;
    return !(fault_ == 1 && direction == 'R');
}

void PanelModel::WriteExt(std::uint16_t ext, std::uint16_t value, Effect& effect) {
    if (!Reaches('W'))
        return;
    effect.transfers.push_back(Formatted('W', 0x6A, ext));
    effect.transfers.push_back(Formatted('W', 0x6C, value));
    ext_[ext] = value;
}

// A read-modify-write writes back only what it read: with the index write or
// the read refused, the register keeps its value.
void PanelModel::ModifyExt(std::uint16_t ext, std::uint16_t keep, std::uint16_t set,
                           Effect& effect) {
    if (!Reaches('W'))
        return;
    effect.transfers.push_back(Formatted('W', 0x6A, ext));
    if (!Reaches('R'))
        return;
    std::uint16_t old = ext_[ext];
    effect.transfers.push_back(Formatted('R', 0x6C, old));
    std::uint16_t changed = static_cast<std::uint16_t>((old & keep) | set);
    effect.transfers.push_back(Formatted('W', 0x6A, ext));
    effect.transfers.push_back(Formatted('W', 0x6C, changed));
    ext_[ext] = changed;
}

Registers PanelModel::ChipRegisters() const {
    Registers registers;
    for (int i = 0; i < kRegisterCount; ++i)
        registers[i] = ext_[kRegisterNumbers[i]];
    return registers;
}

// ---- The panel ----

// Defaults first, then each value that is a DWORD: Enabled as 0 or 1, the
// others as stored, unclamped.
void PanelModel::LoadSettings() {
    settings_ = Settings();
    for (int i = 0; i < kSettingCount; ++i) {
        const StoredValue& value = registry_[i];
        if (value.type != StoredValue::Type::Dword)
            continue;
        if (i == 0)
            settings_.enabled = value.dword != 0 ? 1 : 0;
        else if (i == 1)
            settings_.volOut = static_cast<std::int32_t>(value.dword);
        else
            settings_.freq[i - 2] = static_cast<std::int32_t>(value.dword);
    }
}

void PanelModel::SaveSettings() {
    std::uint32_t fields[kSettingCount] = {settings_.enabled,
                                           static_cast<std::uint32_t>(settings_.volOut)};
    for (int k = 0; k < 5; ++k)
        fields[2 + k] = static_cast<std::uint32_t>(settings_.freq[k]);
    for (int i = 0; i < kSettingCount; ++i)
        registry_[i] = StoredValue{StoredValue::Type::Dword, fields[i]};
}

void PanelModel::SetBandPosition(int band, std::int32_t position, Effect& effect) {
    WriteExt(kBandGain[band], GainCode(position), effect);
}

void PanelModel::SetOutputVolume(std::int32_t volume, Effect& effect) {
    ModifyExt(kOutputVolume, 0xFFF8, static_cast<std::uint16_t>(volume & 7), effect);
}

// Master bit first, then the volume, the five gains and the five band bits,
// each from the settings as they are now.
void PanelModel::ProgramEqualiser(Effect& effect) {
    ModifyExt(kEqControl, 0xFFFF, kMasterEnable, effect);
    SetOutputVolume(settings_.volOut, effect);
    for (int k = 0; k < 5; ++k)
        SetBandPosition(k, settings_.freq[k], effect);
    for (int k = 0; k < 5; ++k)
        ModifyExt(kEqControl, 0xFFFF, static_cast<std::uint16_t>(1 << k), effect);
}

void PanelModel::ApplyEqualiser(Effect& effect) {
    slidersEnabled_ = true;
    ProgramEqualiser(effect);
}

// Only the master bit: gains, band bits and volume keep what they hold.
void PanelModel::DisableEqualiser(Effect& effect) {
    slidersEnabled_ = false;
    ModifyExt(kEqControl, 0x7FFF, 0, effect);
}

void PanelModel::SliderMoved(int control, Effect& effect) {
    int position = positions_[SliderIndex(control)];
    if (control == kVolumeSlider) {
        settings_.volOut = position;
        SetOutputVolume(position, effect);
    } else {
        settings_.freq[control - kBandSlider0] = position;
        SetBandPosition(control - kBandSlider0, position, effect);
    }
}

// The defaults in the settings and on the controls; the codec sees only the
// master bit cleared.
void PanelModel::Reset(Effect& effect) {
    settings_ = Settings();
    checked_ = false;
    positions_[0] = 1;
    for (int k = 1; k < 6; ++k)
        positions_[k] = 50;
    DisableEqualiser(effect);
}

void PanelModel::SwitchClicked(Effect& effect) {
    checked_ = !checked_;
    settings_.enabled = checked_ ? 1 : 0;
    if (checked_)
        ApplyEqualiser(effect);
    else
        DisableEqualiser(effect);
}

void PanelModel::Ended() {
    SaveSettings();
    running_ = false;
    shown_ = false;
}

// ---- The dialog manager ----

bool PanelModel::Enabled(int control) const {
    return !IsSlider(control) || slidersEnabled_;
}

// The next control of `order` after the focused one (or before it,
// backwards), going round, that is shown and enabled; the focus stays where
// it is when there is none. `from` is where the focus stands in the order
// (the order's size when it is not in it, where the search begins anew).
int PanelModel::NextEnabled(const int* order, int count, int from, bool backwards) const {
    for (int step = 1; step <= count; ++step) {
        int control = order[((backwards ? from - step : from + step) % count + count) % count];
        if (Enabled(control))
            return control;
    }
    return focus_;
}

int PanelModel::NextTabStop(bool backwards) const {
    const int count = sizeof kTabOrder / sizeof kTabOrder[0];
    int at = static_cast<int>(std::find(kTabOrder, kTabOrder + count, focus_) - kTabOrder);
    return NextEnabled(kTabOrder, count, at, backwards);
}

// Arrows on a button move the focus within its group, to the next control
// that is shown and enabled, unless that is the group's label, a static,
// which takes no focus.
int PanelModel::NextInGroup(bool backwards) const {
    if (focus_ == kResetButton)
        return focus_;
    const int count = sizeof kSliderGroup / sizeof kSliderGroup[0];
    int at = static_cast<int>(std::find(kSliderGroup, kSliderGroup + count, focus_) - kSliderGroup);
    int next = NextEnabled(kSliderGroup, count, at, backwards);
    return next == kLabel ? focus_ : next;
}

void PanelModel::KeyPressed(const std::string& key, Effect& effect) {
    if (!Enabled(focus_))
        return; // a disabled control takes no input
    if (key == "tab" || key == "shift+tab") {
        focus_ = NextTabStop(key == "shift+tab");
        return;
    }
    if (key == "escape") {
        Ended(); // IDCANCEL
        return;
    }
    if (key == "enter") {
        if (focus_ == kResetButton)
            Reset(effect); // the focused push button
        else
            Ended(); // no default push button: IDOK
        return;
    }
    bool backwards = key == "left" || key == "up" || key == "pageup" || key == "home";
    bool arrow = key == "left" || key == "right" || key == "up" || key == "down";
    if (!IsSlider(focus_)) {
        if (arrow) {
            // The key's release goes to the control that has the focus by
            // then: a slider takes it as the end of a track.
            int from = focus_;
            focus_ = NextInGroup(backwards);
            if (focus_ != from && IsSlider(focus_))
                SliderMoved(focus_, effect);
        } else if (key == "space") {
            if (focus_ == kSwitch)
                SwitchClicked(effect);
            else if (focus_ == kResetButton)
                Reset(effect); // and the label takes no key
        }
        return;
    }
    if (key == "space")
        return;
    // A trackbar's move: a line of 1, a page of a fifth of its range (at
    // least 1), or an end; told on the key's press and again, as the end
    // of the track, on its release.
    int maximum = SliderMaximum(focus_);
    int& position = positions_[SliderIndex(focus_)];
    int step = arrow ? 1 : std::max(1, maximum / 5);
    if (key == "home")
        position = 0;
    else if (key == "end")
        position = maximum;
    else
        position = std::clamp(position + (backwards ? -step : step), 0, maximum);
    SliderMoved(focus_, effect);
    SliderMoved(focus_, effect);
}

// Each broadcast that the watcher's queue takes and that says the system is
// on re-applies the whole equaliser while it is switched on, hidden or not.
void PanelModel::Broadcast(std::uint32_t kind, std::uint32_t flags, Effect& effect) {
    if (!running_ || !(kind & kWatcherMask) || !(flags & kPowerStateOn) || !settings_.enabled)
        return;
    ++effect.watcherApplies;
    ApplyEqualiser(effect);
}

// ---- Steps ----

bool PanelModel::CanApply(const Step& step) const {
    switch (step.kind) {
    case StepKind::ClickSwitch:
    case StepKind::ClickReset:
    case StepKind::Slide:
    case StepKind::SecondStart:
        return running_;
    case StepKind::ClickSlider:
        // A tap on an enabled slider pages its thumb towards the tap, which
        // depends on the screen's geometry; only the refused ones are taken.
        return running_ && (!shown_ || !Enabled(step.control));
    case StepKind::Key:
    case StepKind::Hide:
    case StepKind::Exit:
        return running_ && shown_;
    case StepKind::Start:
    case StepKind::WriteRegistry:
        return !running_;
    case StepKind::Suspend:
    case StepKind::Resume:
    case StepKind::Notify:
    case StepKind::BusOff:
    case StepKind::BusOn:
    case StepKind::ChipFault:
        return true;
    }
    return false;
}

Effect PanelModel::Apply(const Step& step) {
    Effect effect;
    switch (step.kind) {
    case StepKind::ClickSwitch:
    case StepKind::ClickReset:
        if (!shown_) {
            effect.refused = true; // a hidden window takes no taps
            break;
        }
        focus_ = step.kind == StepKind::ClickSwitch ? kSwitch : kResetButton;
        if (step.kind == StepKind::ClickSwitch)
            SwitchClicked(effect);
        else
            Reset(effect);
        break;
    case StepKind::ClickSlider:
        effect.refused = true;
        break;
    case StepKind::Slide: {
        if (!shown_ || !Enabled(step.control)) {
            effect.refused = true;
            break;
        }
        // The stylus takes the thumb where it is and lets go at the target:
        // a tracking move and then the thumb's position when the position
        // changes, and the end of the track twice, once as the release
        // takes the capture from the trackbar and once for the release.
        focus_ = step.control;
        int& position = positions_[SliderIndex(step.control)];
        bool moves = position != step.value;
        position = step.value;
        for (int n = moves ? 4 : 2; n > 0; --n)
            SliderMoved(step.control, effect);
        break;
    }
    case StepKind::Key:
        KeyPressed(step.key, effect);
        break;
    case StepKind::Hide:
        shown_ = false;
        break;
    case StepKind::SecondStart:
        shown_ = true;
        break;
    case StepKind::Exit:
        Ended();
        break;
    case StepKind::Start: {
        if (!busOn_)
            break; // "Can't init EQ system", and the program ends
        running_ = true;
        shown_ = true;
        LoadSettings();
        checked_ = settings_.enabled != 0;
        const std::int32_t stored[6] = {settings_.volOut,  settings_.freq[0], settings_.freq[1],
                                        settings_.freq[2], settings_.freq[3], settings_.freq[4]};
        for (int k = 0; k < 6; ++k)
            positions_[k] = std::clamp(stored[k], 0, SliderMaximum(kSliders[k]));
        slidersEnabled_ = true; // as the template makes them
        if (settings_.enabled)
            ApplyEqualiser(effect);
        else
            DisableEqualiser(effect);
        focus_ =
            Enabled(kVolumeSlider) ? kVolumeSlider : kSwitch; // the first tab stop that takes it
        break;
    }
    case StepKind::WriteRegistry:
        registry_ = step.registry;
        break;
    case StepKind::Suspend:
        Broadcast(kTransition, kPowerStateSuspend, effect);
        ChipPowerOn(); // what it will wake with
        powered_ = false;
        break;
    case StepKind::Resume:
        ChipPowerOn();
        powered_ = true;
        Broadcast(kResume, kPowerStateOn, effect);
        Broadcast(kTransition, kPowerStateOn, effect);
        break;
    case StepKind::Notify:
        Broadcast(step.broadcastKind, step.flags, effect);
        break;
    case StepKind::BusOff:
    case StepKind::BusOn:
        busOn_ = step.kind == StepKind::BusOn;
        break;
    case StepKind::ChipFault:
        fault_ = step.value;
        break;
    }
    return effect;
}

std::vector<std::string> PanelModel::Controls() const {
    std::vector<std::string> lines;
    // A hidden panel is not the active window, and has no focus: it keeps
    // which control had it, and gives it back when it is shown again.
    auto focused = [this](int control) { return shown_ && focus_ == control ? " focused" : ""; };
    for (int control : kTabOrder) {
        std::string line = std::to_string(control);
        if (IsSlider(control))
            line +=
                std::string(" msctls_trackbar32 ") + (slidersEnabled_ ? "enabled" : "disabled") +
                " shown pos=" + std::to_string(positions_[SliderIndex(control)]) + " range=0.." +
                std::to_string(SliderMaximum(control)) + focused(control) + " \"\"";
        else if (control == kSwitch)
            line += std::string(" button enabled shown ") + (checked_ ? "checked" : "unchecked") +
                    focused(control) + " \"Enable equaliser\"";
        else
            line += std::string(" button enabled shown") + focused(control) + " \"Reset\"";
        lines.push_back(line);
    }
    return lines;
}

// ---- Drawing steps ----

namespace {

int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

std::uint32_t AnyWord(std::mt19937& random) {
    return static_cast<std::uint32_t>(random());
}

} // namespace

Registry RandomRegistry(std::mt19937& random) {
    Registry registry;
    // Positions outside the sliders' range that the gain rule still covers.
    const std::int32_t unusual[] = {-1, -20, 101, 150, 200, 6553649, -6553550, 1000};
    for (int i = 0; i < kSettingCount; ++i) {
        StoredValue& value = registry[i];
        int kind = Between(random, 0, 19);
        if (kind < 3)
            continue; // absent
        if (kind < 5) {
            value.type = StoredValue::Type::Text;
            continue;
        }
        value.type = StoredValue::Type::Dword;
        bool odd = kind < 8;
        if (i == 0)
            value.dword = odd ? AnyWord(random) : static_cast<std::uint32_t>(Between(random, 0, 1));
        else if (i == 1)
            value.dword = odd ? AnyWord(random) : static_cast<std::uint32_t>(Between(random, 0, 7));
        else
            value.dword = static_cast<std::uint32_t>(odd ? unusual[Between(random, 0, 7)]
                                                         : Between(random, 0, 100));
    }
    return registry;
}

namespace {

const char* const kMoveKeys[] = {"tab",    "shift+tab", "left", "right", "up",   "down",
                                 "pageup", "pagedown",  "home", "end",   "space"};

// A step of one kind, its details drawn.
using MakeStep = void (*)(Step& step, std::mt19937& random);

struct Draw {
    int share; // by the thousand
    StepKind kind;
    MakeStep make; // null: the kind says it all
};

// The shares: mostly what a user does all day, a few of everything else,
// and ends and starts rarely (each is a process of its own).
const Draw kDraws[] = {
    {300, StepKind::Slide,
     [](Step& step, std::mt19937& random) {
         step.control = kSliders[Between(random, 0, 5)];
         int maximum = SliderMaximum(step.control);
         int pick = Between(random, 0, 9);
         step.value = pick == 0 ? 0 : pick == 1 ? maximum : Between(random, 0, maximum);
     }},
    {300, StepKind::Key,
     [](Step& step, std::mt19937& random) { step.key = kMoveKeys[Between(random, 0, 10)]; }},
    {3, StepKind::Key,
     [](Step& step, std::mt19937& random) {
         step.key = Between(random, 0, 1) ? "enter" : "escape";
     }},
    {97, StepKind::ClickSwitch, nullptr},
    {30, StepKind::ClickReset, nullptr},
    {20, StepKind::ClickSlider,
     [](Step& step, std::mt19937& random) { step.control = kSliders[Between(random, 0, 5)]; }},
    {25, StepKind::Hide, nullptr},
    {15, StepKind::SecondStart, nullptr},
    {10, StepKind::Exit, nullptr},
    {20, StepKind::Suspend, nullptr},
    {30, StepKind::Resume, nullptr},
    {55, StepKind::Notify,
     [](Step& step, std::mt19937& random) {
         const std::uint32_t kinds[] = {kTransition, kResume, 4, kTransition | 4};
         step.broadcastKind = kinds[Between(random, 0, 3)];
         const std::uint32_t flags[] = {kPowerStateOn, kPowerStateSuspend, 0,
                                        kPowerStateOn | 0x00020000};
         step.flags = flags[Between(random, 0, 3)];
     }},
    {15, StepKind::ChipFault,
     [](Step& step, std::mt19937& random) {
         // Mostly back to working order, so that a run spends most of its
         // steps with a chip that answers.
         const int modes[] = {0, 0, 1, 2};
         step.value = modes[Between(random, 0, 3)];
     }},
    {20, StepKind::BusOff, nullptr},
    {25, StepKind::BusOn, nullptr},
    {20, StepKind::Start, nullptr},
    {15, StepKind::WriteRegistry,
     [](Step& step, std::mt19937& random) { step.registry = RandomRegistry(random); }},
};

} // namespace

Step RandomStep(const PanelModel& model, std::mt19937& random) {
    for (;;) {
        Step step;
        int roll = Between(random, 0, 999);
        for (const Draw& draw : kDraws) {
            if (roll >= draw.share) {
                roll -= draw.share;
                continue;
            }
            step.kind = draw.kind;
            if (draw.make)
                draw.make(step, random);
            break;
        }
        // While the panel is not running most draws cannot be taken; a
        // start comes soon all the same, since it is then drawn again.
        if (model.CanApply(step) &&
            (model.Running() || step.kind == StepKind::Start || Between(random, 0, 3) == 0))
            return step;
    }
}

} // namespace handheld::panel_model
