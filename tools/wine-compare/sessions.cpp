#include "sessions.h"

#include "testing/panel_model.h"

#include <random>
#include <stdexcept>

namespace handheld::wine_compare {

namespace {

using comparison::Step;
using comparison::StepKind;
namespace model = handheld::panel_model;

struct Written {
    const char* name;
    std::vector<std::string> lines;
    const comparison::ComparedProgram* program = &comparison::kEqualiserProgram;
};

// Goes before "start", so that the panel finds the value when it reads its settings.
const char kEqualiserOn[] = "registry \"Enabled\"=dword:00000001";

// Tab from the first control that takes the focus to the one `count` tab
// stops further on.
std::vector<std::string> Tabs(int count) {
    // A count of 0 gives no lines, which the Enter and Space loop relies on for the control that
    // has the focus at the start.
    return std::vector<std::string>(static_cast<std::size_t>(count), "key tab");
}

// Puts the parts end to end in the order given, so that a row can mix lines written out with lines
// that Tabs and MoveKeys make.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts)
        lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// Every move key on the focused slider, and each end passed.
std::vector<std::string> MoveKeys() {
    // After "end", right and pagedown push against the end the thumb is at; after "home", left, up
    // and pageup do the same at the other. The last two pagedowns take the thumb away from the
    // start again.
    return {"key right",  "key left", "key down",   "key up",       "key pagedown",
            "key pageup", "key end",  "key right",  "key pagedown", "key home",
            "key left",   "key up",   "key pageup", "key pagedown", "key pagedown"};
}

std::vector<Written> Table() {
    std::vector<Written> table;
    // The README's walk: the codec and the bus, the panel, the registry's
    // values as the walk leaves them, no bus at a start, and the stylus.
    table.push_back({"readme-walk",
                     {"codec set 0x12 0x0007",
                      "codec fail reads",
                      "codec fail all",
                      "codec fail off",
                      "codec reset",
                      "bus off",
                      "bus on",
                      "start",
                      "click 1002",
                      "slide 1005 75",
                      "key tab",
                      "softkey left",
                      "second-start",
                      "close",
                      "softkey right",
                      "registry \"Enabled\"=dword:00000001 \"VolOut\"=dword:00000001 "
                      "\"Freq0\"=dword:00000032 \"Freq1\"=dword:00000032 "
                      "\"Freq2\"=dword:0000004b \"Freq3\"=dword:0000004b "
                      "\"Freq4\"=dword:00000032",
                      "bus off",
                      "start",
                      "bus on",
                      "start",
                      "slide 1001 5",
                      "click 1002",
                      "softkey right"}});

    // The focus round every control, both ways, with the sliders enabled
    // and disabled.
    table.push_back({"tab-round-enabled", Joined({{kEqualiserOn, "start"},
                                                  Tabs(9),
                                                  std::vector<std::string>(9, "key shift+tab"),
                                                  {"softkey right"}})});
    table.push_back({"tab-round-disabled",
                     Joined({{"start"},
                             Tabs(3),
                             std::vector<std::string>(3, "key shift+tab"),
                             {"click 1002"},
                             Tabs(8),
                             {"click 1002", "key tab", "key shift+tab", "softkey right"}})});

    // Enter and Space on each control: the sliders do nothing with Space,
    // the check box ticks, Reset resets; Enter presses a focused push
    // button and otherwise ends the panel as OK.
    for (int at = 0; at < 8; ++at)
        table.push_back({nullptr, Joined({{kEqualiserOn, "start"},
                                          Tabs(at),
                                          {"key space", "key space", "key enter", "key enter",
                                           "softkey right"}})});

    // The move keys on each slider, and the arrows on the buttons, which
    // move the focus within their group.
    table.push_back({"move-keys", Joined({{kEqualiserOn, "start"},
                                          MoveKeys(),
                                          Tabs(2),
                                          MoveKeys(),
                                          {"key tab"},
                                          MoveKeys(),
                                          {"key tab"},
                                          MoveKeys(),
                                          {"key tab"},
                                          MoveKeys(),
                                          {"key tab"},
                                          MoveKeys(),
                                          {"softkey right"}})});
    table.push_back(
        {"arrows-on-buttons",
         Joined({{kEqualiserOn, "start",         "key tab",      "key right",     "key shift+tab",
                  "key down",   "key shift+tab", "key left",     "key shift+tab", "key up",
                  "click 1008", "key left",      "key right",    "key up",        "key down",
                  "key tab",    "key right",     "click 1002",   "key right",     "key left",
                  "key down",   "key up",        "softkey right"}})});

    // Each thumb dragged past both ends, and to the end it is at.
    std::vector<std::string> past = {kEqualiserOn, "start"};
    for (int control : {1001, 1003, 1004, 1005, 1006, 1007})
        for (const char* way : {"past-max", "past-max", "past-min", "past-min"})
            past.push_back("slide " + std::to_string(control) + " " + way);
    past.insert(past.end(), {"slide 1001 7", "slide 1001 0", "slide 1003 100", "slide 1003 0",
                             "slide 1003 0", "softkey right"});
    table.push_back({"slide-past-the-ends", past});

    table.push_back(
        {"reset",
         {kEqualiserOn, "start", "slide 1001 6", "slide 1004 90", "key tab", "click 1008",
          "key tab", "click 1002", "slide 1007 3", "click 1008", "click 1008", "softkey right"}});
    table.push_back({"hide-and-second-start",
                     {"start", "key tab", "softkey left", "second-start", "key tab", "softkey left",
                      "click 1002", "slide 1005 10", "softkey left", "softkey right",
                      "second-start", "second-start", "softkey right"}});
    table.push_back(
        {"exit",
         {kEqualiserOn, "start", "slide 1003 20", "softkey right", "start", "softkey right"}});
    table.push_back({"escape", {"start", "click 1002", "key escape", "start", "key escape"}});
    table.push_back({"close",
                     {"start", "close", "click 1002", "close", "softkey left", "close",
                      "second-start", "softkey right"}});

    // Settings the panel must take as the registry holds them: out of the
    // sliders' ranges, of the wrong type or size, none at all.
    table.push_back({"registry-out-of-range",
                     {"registry \"Enabled\"=dword:00000005 \"VolOut\"=dword:00000009 "
                      "\"Freq0\"=dword:ffffffff \"Freq1\"=dword:00000096 "
                      "\"Freq2\"=dword:000000c8 \"Freq3\"=dword:00640031 "
                      "\"Freq4\"=dword:000003e8",
                      "start", "power resume", "slide 1003 40", "softkey right"}});
    table.push_back({"registry-wrong-types-and-sizes",
                     {"registry \"Enabled\"=hex(3):01,00,00,00 \"VolOut\"=hex(4):05,00 "
                      "\"Freq0\"=hex(4):4b,00,00,00,00,00,00,00 \"Freq1\"=hex(1):37,00,35,00,00,00 "
                      "\"Freq2\"=hex(b):4b,00,00,00,00,00,00,00 \"Freq3\"=hex(4): "
                      "\"Freq4\"=hex(5):00,00,00,4b",
                      "start", "click 1002", "softkey right"}});
    table.push_back({"registry-none", {"registry -", "start", "softkey right"}});
    table.push_back({"registry-empty-key", {"registry", "start", "key escape"}});

    // Suspend and resume, and broadcasts of each kind, with the equaliser
    // on and off, shown and hidden.
    table.push_back({"power",
                     {"start",
                      "power suspend",
                      "power resume",
                      "click 1002",
                      "power suspend",
                      "power resume",
                      "slide 1006 70",
                      "softkey left",
                      "power suspend",
                      "power resume",
                      "power notify 0x1 0x10000",
                      "power notify 0x2 0x10000",
                      "power notify 0x4 0x10000",
                      "power notify 0x5 0x30000",
                      "power notify 0x1 0x200000",
                      "power notify 0x1 0x0",
                      "second-start",
                      "click 1002",
                      "power resume",
                      "softkey right",
                      "power resume"}});

    // Messages sent to the controls and the dialog as a program would send
    // them: a click on the check box, a position set with and without
    // redraw (neither tells the dialog anything), the default button asked
    // for, a close.
    table.push_back(
        {"send-messages",
         {kEqualiserOn, "start", "send 1002 BM_CLICK 0 0", "send 1002 BM_CLICK 0 0",
          "send 1001 TBM_SETPOS 0 3", "send 1005 TBM_SETPOS 1 80", "send window DM_GETDEFID 0 0",
          "send window WM_CLOSE 0 0", "key tab", "send 1008 BM_CLICK 0 0", "softkey right"}});

    // The stylus on a trackbar: a press and a release on the thumb that do
    // not move it, taps on the channel either side of it (a page each), and
    // a tap beside a thumb that is at that end already (none to be had).
    table.push_back({"trackbar-taps",
                     {kEqualiserOn, "start", "click 1005 thumb", "click 1005 left-of-thumb",
                      "click 1005 right-of-thumb", "click 1005 right-of-thumb",
                      "click 1001 right-of-thumb", "click 1001 thumb", "slide 1004 0",
                      "click 1004 left-of-thumb", "click 1004 thumb", "softkey right"}});

    // A finger that holds a thumb while the panel is hidden under it, and
    // while a soft key ends the panel; a tap elsewhere meanwhile is refused.
    table.push_back({"drag-hidden-midway",
                     {kEqualiserOn, "start", "slide 1004 64 --hold", "click 1008", "slide 1005 10",
                      "softkey left", "release", "second-start", "slide 1001 past-max --hold",
                      "key pageup", "release", "softkey right"}});
    table.push_back({"softkey-during-drag",
                     {kEqualiserOn, "start", "slide 1006 20 --hold", "softkey right", "start",
                      "softkey right"}});

    // A window of another class with the panel's title, when the panel
    // starts and when it is started again.
    table.push_back(
        {"decoy-window",
         {"decoy", "start", "second-start", "softkey left", "second-start", "softkey right"}});

    // No bus at a start, and the bus and the chip going while it runs.
    table.push_back({"bus-off-at-start",
                     {"bus off", "start", "start", "bus on", "start", "bus off", "click 1002",
                      "click 1002", "bus on", "click 1002", "softkey right"}});
    table.push_back({"chip-faults",
                     {kEqualiserOn, "start", "codec fail reads", "slide 1001 3", "slide 1005 80",
                      "click 1002", "click 1002", "codec fail all", "slide 1004 10",
                      "codec fail off", "power resume", "softkey right"}});

    // The dialog probe (tools/dialog-probe): the focus its procedure chose,
    // the tab stops round a static that is one, arrows in a group that goes
    // on to a static, Enter on a push button that is not the default, the
    // default asked for, a click sent to a button that lacks the focus, and
    // WM_CLOSE with the Cancel button disabled; then Enter on a static,
    // which chooses the default push button, and Escape.
    table.push_back(
        {"probe-dialog-rows",
         Joined({{"start"},
                 Tabs(3),
                 {"key down", "key down", "key up", "send window DM_GETDEFID 0 0", "key enter",
                  "key shift+tab", "send 103 BM_CLICK 0 0", "send window WM_CLOSE 0 0"}}),
         &comparison::kProbeProgram});
    table.push_back({"probe-default-button",
                     {"start", "key tab", "key tab", "key enter", "start", "key escape", "start",
                      "key tab", "key space"},
                     &comparison::kProbeProgram});
    return table;
}

// `at` is the number of tabs from the first control and must be 0 to 7, so the names have to stay
// in tab order: 2 gives "enter-and-space-on-band0". A longer loop in Table needs more names here.
std::string NameForEnterAndSpace(int at) {
    static const char* const kControls[] = {"volume", "switch", "band0", "band1",
                                            "band2",  "band3",  "band4", "reset"};
    return std::string("enter-and-space-on-") + kControls[at];
}

// The key is present even when every setting is absent, which makes it an empty key and not a
// missing one. The registry and kSettingNames are read with the same index, so their orders must
// match.
comparison::RegistryKey KeyOf(const model::Registry& registry) {
    comparison::RegistryKey key;
    key.present = true;
    for (int i = 0; i < model::kSettingCount; ++i) {
        const model::StoredValue& value = registry[static_cast<std::size_t>(i)];
        comparison::RegistryValue stored;
        stored.name = model::kSettingNames[i];
        if (value.type == model::StoredValue::Type::Absent)
            continue;
        if (value.type == model::StoredValue::Type::Dword) {
            stored.type = 4; // REG_DWORD
            // Lowest byte first, as a dword is stored: 75 becomes 4b 00 00 00.
            for (int b = 0; b < 4; ++b)
                stored.bytes.push_back(static_cast<std::uint8_t>(value.dword >> (8 * b)));
        } else {
            stored.type = 1; // REG_SZ, "text" in UTF-16LE with its null
            // Each character is followed by a zero byte, which is right for plain ASCII only. With
            // the null, "text" makes 10 bytes.
            for (char c : std::string("text"))
                stored.bytes.insert(stored.bytes.end(), {static_cast<std::uint8_t>(c), 0});
            stored.bytes.insert(stored.bytes.end(), {0, 0});
        }
        key.values.push_back(stored);
    }
    return key;
}

// The model's step as the comparison's.
Step StepOf(const model::Step& drawn) {
    Step step;
    // There is no default, so a kind that is not listed would come out as an untouched Step. A new
    // kind in the model needs its case here.
    switch (drawn.kind) {
    case model::StepKind::ClickSwitch:
        step.kind = StepKind::Click;
        step.control = 1002;
        break;
    case model::StepKind::ClickReset:
        step.kind = StepKind::Click;
        step.control = 1008;
        break;
    case model::StepKind::ClickSlider:
        step.kind = StepKind::Click;
        step.control = drawn.control;
        break;
    case model::StepKind::Slide:
        step.kind = StepKind::Slide;
        step.control = drawn.control;
        step.value = drawn.value;
        break;
    case model::StepKind::Key:
        step.kind = StepKind::Key;
        step.key = drawn.key;
        break;
    case model::StepKind::Hide:
    case model::StepKind::Exit:
        step.kind = StepKind::SoftKey;
        // One step kind serves both soft keys: the right one exits, the left one hides.
        step.right = drawn.kind == model::StepKind::Exit;
        break;
    case model::StepKind::SecondStart:
        step.kind = StepKind::SecondStart;
        break;
    case model::StepKind::Start:
        step.kind = StepKind::Start;
        break;
    case model::StepKind::WriteRegistry:
        step.kind = StepKind::Registry;
        step.registry = KeyOf(drawn.registry);
        break;
    case model::StepKind::Suspend:
        step.kind = StepKind::Suspend;
        break;
    case model::StepKind::Resume:
        step.kind = StepKind::Resume;
        break;
    case model::StepKind::Notify:
        step.kind = StepKind::Notify;
        step.broadcastKind = drawn.broadcastKind;
        step.flags = drawn.flags;
        break;
    case model::StepKind::BusOff:
        step.kind = StepKind::BusOff;
        break;
    case model::StepKind::BusOn:
        step.kind = StepKind::BusOn;
        break;
    case model::StepKind::ChipFault:
        step.kind = StepKind::ChipFault;
        // The model carries the kind of fault in the same field as a slide's position.
        step.fault = drawn.value;
        break;
    }
    return step;
}

} // namespace

std::vector<Session> TableSessions() {
    std::vector<Session> sessions;
    int enterAndSpace = 0;
    for (const Written& written : Table()) {
        Session session;
        session.name = written.name ? written.name : NameForEnterAndSpace(enterAndSpace++);
        session.program = written.program;
        for (const std::string& line : written.lines) {
            std::optional<Step> step = comparison::ParseStep(line);
            if (!step)
                throw std::logic_error("session " + session.name + ": not a step: " + line);
            session.steps.push_back(*step);
        }
        sessions.push_back(std::move(session));
    }
    return sessions;
}

Session RandomSession(unsigned seed, std::size_t count) {
    Session session;
    session.name = "random-" + std::to_string(seed);
    session.seed = seed;
    std::mt19937 random(seed);
    model::Registry first = model::RandomRegistry(random);
    model::PanelModel panel(first);
    Step registry;
    registry.kind = StepKind::Registry;
    registry.registry = KeyOf(first);
    session.steps.push_back(registry);
    while (session.steps.size() < count + 1) {
        model::Step drawn = model::RandomStep(panel, random);
        panel.Apply(drawn);
        session.steps.push_back(StepOf(drawn));
    }
    return session;
}

} // namespace handheld::wine_compare
