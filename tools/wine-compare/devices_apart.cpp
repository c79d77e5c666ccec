#include "devices_apart.h"

#include "child_process.h"
#include "wine_side.h"

namespace handheld::wine_compare {

namespace {

using comparison::Panel;
using comparison::Record;
using comparison::RegistryKey;
using comparison::RegistryValue;
using comparison::Step;
using comparison::StepKind;

constexpr std::uint32_t kRegDword = 4;

RegistryValue Dword(const char* name, std::uint8_t value) {
    return RegistryValue{name, kRegDword, {value, 0, 0, 0}};
}

// The first device's settings: switched on, the first band at 0x5a, where
// the defaults have it off and at 0x32.
RegistryKey FirstDevicesSettings() {
    RegistryKey key;
    key.present = true;
    key.values = {Dword("Enabled", 1), Dword("Freq0", 0x5a)};
    return key;
}

Step StepOf(StepKind kind) {
    Step step;
    step.kind = kind;
    return step;
}

Record Take(WineSide& side, const Step& step) {
    side.Send(step);
    return side.Receive();
}

std::string Notes(const Record& record) {
    std::string notes;
    for (const std::string& note : record.notes)
        notes += " (" + note + ")";
    return notes;
}

// The value named `name` of the settings a record read, if any.
const RegistryValue* ValueOf(const Record& record, const std::string& name) {
    if (!record.registry || !record.registry->present)
        return nullptr;
    for (const RegistryValue& value : record.registry->values)
        if (value.name == name)
            return &value;
    return nullptr;
}

void CheckTwoPanels(const std::vector<std::string>& driverCommand, const std::string& prefix,
                    std::vector<std::string>& faults) {
    WineSide one(driverCommand), two(driverCommand);
    std::string why;
    if (!one.BeginSession(prefix + "-one", comparison::kEqualiserProgram, why)) {
        faults.push_back("device one's session could not begin: " + why);
        return;
    }
    Step settings = StepOf(StepKind::Registry);
    settings.registry = FirstDevicesSettings();
    Take(one, settings);
    // Device two's set-up takes away its settings' key, once device one has
    // settings to lose.
    if (!two.BeginSession(prefix + "-two", comparison::kEqualiserProgram, why)) {
        faults.push_back("device two's session could not begin: " + why);
        return;
    }
    Record kept = Take(one, StepOf(StepKind::BusOn));
    if (!kept.registry || !(*kept.registry == FirstDevicesSettings()))
        faults.push_back("device two's set-up took away device one's settings" + Notes(kept));

    Record first = Take(one, StepOf(StepKind::Start));
    if (first.panel != Panel::Shown) {
        faults.push_back("device one's panel did not open" + Notes(first));
        return;
    }
    Record second = Take(two, StepOf(StepKind::Start));
    if (second.panel != Panel::Shown || second.ended)
        faults.push_back("a start on device two while device one runs showed no second panel" +
                         Notes(second));

    Step exit = StepOf(StepKind::SoftKey);
    exit.right = true;
    Record twoEnded = Take(two, exit);
    Record oneEnded = Take(one, exit);
    if (second.panel == Panel::Shown) {
        const RegistryValue* band = ValueOf(twoEnded, "Freq0");
        if (twoEnded.ended != 0 || !band || *band == Dword("Freq0", 0x5a))
            faults.push_back("device two's Exit did not save its own settings" + Notes(twoEnded));
    }
    // VolOut is the program's alone: the set-up did not write it.
    const RegistryValue* enabled = ValueOf(oneEnded, "Enabled");
    const RegistryValue* band = ValueOf(oneEnded, "Freq0");
    if (oneEnded.ended != 0 || !enabled || !(*enabled == Dword("Enabled", 1)) || !band ||
        !(*band == Dword("Freq0", 0x5a)) || !ValueOf(oneEnded, "VolOut"))
        faults.push_back("device one's Exit did not save device one's settings" + Notes(oneEnded));
}

void CheckUnusableNames(const std::vector<std::string>& driverCommand,
                        std::vector<std::string>& faults) {
    const std::vector<std::string> equaliser = {driverCommand[0], driverCommand[2]};
    const struct {
        std::string name, reason;
    } cases[] = {{"a/b", "holds a slash"}, {std::string(40000, 'x'), "40000 characters long"}};
    for (const auto& unusable : cases) {
        // A program that ran on would wait on its box until it is killed.
        Finished run = Run(equaliser, {{"HANDHELD_DEVICE", unusable.name}});
        const std::string shown =
            unusable.name.substr(0, 8) + (unusable.name.size() > 8 ? "…" : "");
        if (run.exitCode != 1 || run.err.find(unusable.reason) == std::string::npos ||
            run.err.find("HANDHELD_DEVICE") == std::string::npos)
            faults.push_back("the device name " + shown + " gave exit code " +
                             std::to_string(run.exitCode) + " and said: " + run.err);
    }
}

} // namespace

std::vector<std::string> CheckDevicesApart(const std::vector<std::string>& driverCommand,
                                           const std::string& prefix) {
    std::vector<std::string> faults;
    if (driverCommand.size() < 3) {
        faults.push_back("the driver's command names no equaliser");
        return faults;
    }
    CheckTwoPanels(driverCommand, prefix, faults);
    CheckUnusableNames(driverCommand, faults);
    return faults;
}

} // namespace handheld::wine_compare
