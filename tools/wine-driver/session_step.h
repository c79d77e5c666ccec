// One step of a comparison session, as the comparison harness sends it to
// the Wine driver and as either side takes it: its one writer and its one
// parser. A step is written as the `handheld` command that takes it on the
// handheld, without "handheld" and the window's title, so that a listing of
// steps reads as the commands to follow by hand:
//
//   start                      the program started while it does not run; when
//                              it shows its "Error" box (no bus), the box is
//                              dismissed with its OK button
//   second-start               the program started again while it runs
//   click ID                   a tap on the middle of control ID
//   click ID thumb|left-of-thumb|right-of-thumb
//                              a tap on trackbar ID's thumb, or on its channel
//                              halfway between the thumb and that end
//   slide ID POS               a drag of trackbar ID's thumb to position POS
//   slide ID past-min|past-max a drag of the thumb past the channel's end
//   slide ... --hold           the same, the stylus then kept down where it is
//   release                    the stylus held down lifted where it is
//   send TARGET MSG W L        SendMessage to the dialog ("window") or control
//                              TARGET, the message by its name, W and L numbers
//   decoy                      a top-level window of another class (a static)
//                              titled as the panel, in another process, until
//                              the session ends
//   focus ID                   (Wine's side only) the focus put on control ID,
//                              as the handheld has it after a departure of
//                              Wine's that moved it elsewhere
//   key NAME                   tab, shift+tab, space, enter, escape, left, right,
//                              up, down, pageup, pagedown, home, end
//   softkey left|right         Hide, Exit
//   close                      WM_CLOSE sent to the panel
//   power suspend|resume
//   power notify KIND FLAGS    one broadcast; both numbers as 0x hex
//   bus off|on
//   codec fail off|reads|all
//   codec reset
//   codec set EXT VALUE        an extended register set, without a transfer
//   registry -                 the settings' key taken away
//   registry [VALUE...]        the key holding exactly these values, each
//                              "Name"=dword:0000004b or "Name"=hex(T):05,00
//
// Portable C++17: the harness on Linux and the driver on Windows share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace handheld::comparison {

// One value of the settings' key: its type (REG_...) and its bytes, text as
// UTF-16LE with its terminating null, as the registry holds it.
struct RegistryValue {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const RegistryValue& other) const {
        return name == other.name && type == other.type && bytes == other.bytes;
    }
};

// "Name"=DATA: dword:0000004b for a REG_DWORD of four bytes, hex(T):bb,bb
// (T the type in lower-case hex) for anything else, as a .reg file writes
// them; the name must hold no quote.
std::string FormatRegistryValue(const RegistryValue& value);
std::optional<RegistryValue> ParseRegistryValue(std::string_view text);

// The settings' key: there or not, and its values in order.
struct RegistryKey {
    bool present = false;
    std::vector<RegistryValue> values;
    bool operator==(const RegistryKey& other) const {
        return present == other.present && values == other.values;
    }
};

enum class StepKind {
    Start,
    SecondStart,
    Click,
    Slide,
    SlidePast,
    Key,
    SoftKey,
    Close,
    Suspend,
    Resume,
    Notify,
    BusOff,
    BusOn,
    ChipFault,
    CodecReset,
    CodecSet,
    Registry,
    Release,
    Send,
    Decoy,
    Focus,
};

struct Step {
    StepKind kind = StepKind::Start;
    int control = 0;                 // Click, Slide, SlidePast, Send (unless toWindow), Focus
    long long value = 0;             // Slide's position; CodecSet's value
    bool right = false;              // SoftKey; SlidePast: past the maximum
    std::string where;               // Click on a trackbar: "thumb", "left-of-thumb"...
    bool hold = false;               // Slide, SlidePast: the stylus stays down
    bool toWindow = false;           // Send: to the dialog itself
    std::string message;             // Send: the message's name
    std::uint64_t wParam = 0;        // Send
    std::uint64_t lParam = 0;        // Send
    std::string key;                 // Key
    std::uint32_t broadcastKind = 0; // Notify
    std::uint32_t flags = 0;         // Notify
    int fault = 0;                   // ChipFault: 0 off, 1 reads, 2 all
    std::uint16_t ext = 0;           // CodecSet
    RegistryKey registry;            // Registry
};

std::string FormatStep(const Step& step);
// Nothing for a line that is no step.
std::optional<Step> ParseStep(std::string_view line);

} // namespace handheld::comparison
