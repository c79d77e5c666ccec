// What one side saw after one step of a comparison session, and its block
// of lines as the Wine driver writes it and the comparison harness reads
// it: its one writer and its one parser. The block, in this order, every
// line but the first and the last only when it has something to say:
//
//   refused | done                 whether the step's request was refused
//   unit ext 0x10 eq-control 00e0 -> 80e0 (main thread)
//                                  each bus unit of the step, as `handheld trace
//                                  --units` decodes it without pid, tid and seq,
//                                  and which of the program's threads made it
//   registers 01=0000 04=0000 07=0000 0a=0000 0c=0000 10=00e0 12=2a05
//                                  the seven extended registers the panel writes
//   panel shown | hidden | none    the panel's dialog, or none
//   message NAME WORDS...          each message the dialog's procedure received
//                                  that the comparison holds (ComparedMessage),
//                                  as the spy words it (formats/message_text.h)
//   call NAME WORDS... -> ANSWER   each call of the program's that names a window
//                                  (FindWindowW, MessageBoxW), and its answer
//   sent ANSWER                    what a message the step sent answered
//   control LINE                   each of the dialog's controls, as `handheld
//                                  controls` lists them (formats/control_line.h)
//   layout LINE                    where each control lies, in dialog units, and
//                                  its style (formats/layout_line.h): a start's
//   softkey LINE                   each key of the dialog's soft-key bar
//                                  (formats/soft_key_line.h): a start's
//   box "TITLE" "TEXT" [icon] ID:"TEXT"...
//                                  a message box the step showed: its title, its
//                                  text, whether it shows an icon, its buttons
//   ended CODE                     the program ended in this step, with this code
//   second-start CODE              the second start's exit code
//   registry -                     the settings' key, while the program does not
//   registry [VALUE...]            run: not there, or its values (session_step.h)
//   note TEXT                      something the side could not do or see
//   end
//
// Portable C++17: the driver on Windows writes it, the harness on Linux
// reads it and makes the handheld's the same way.
#pragma once

#include "session_step.h"

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace handheld::comparison {

// The extended registers of a record, in this order.
constexpr int kRecordedRegisterCount = 7;
extern const std::uint16_t kRecordedRegisters[kRecordedRegisterCount];

enum class Panel { None, Shown, Hidden };

struct Record {
    bool refused = false;
    std::vector<std::string> units;
    std::array<std::uint16_t, kRecordedRegisterCount> registers{};
    Panel panel = Panel::None;
    std::vector<std::string> messages; // "WM_HSCROLL code=TB_ENDTRACK control=1005"
    std::vector<std::string> calls;    // "FindWindowW class=... title=... -> none"
    std::optional<std::string> sent;
    std::vector<std::string> controls;
    std::vector<std::string> layout;
    std::vector<std::string> softKeys;
    std::optional<std::string> box; // as DescribeBox writes it
    std::optional<int> ended;
    std::optional<int> secondStart;
    std::optional<RegistryKey> registry;
    std::vector<std::string> notes;
};

// The block, "end" line included, a line end after each line.
std::string FormatRecord(const Record& record);
// Reads one block from `in`; nothing, with the reason in `why`, for a block
// that is cut short or holds a line of another shape.
std::optional<Record> ReadRecord(std::istream& in, std::string& why);

// A message box as its record line tells it, from its title and the lines
// of its controls (formats/control_line.h): the text of its first shown static
// that has one, "icon" when a shown static has none (the icon's), and each
// shown button's id and text. Which ids the statics have is the box's own
// business, and differs from one system to the next.
std::string DescribeBox(const std::string& title, const std::vector<std::string>& controls);

// The messages of the dialog's procedure that the comparison holds against
// each other: those the program handles or that tell it of its dialog's
// life (WM_INITDIALOG, WM_COMMAND, WM_HSCROLL, WM_ACTIVATE, WM_SHOWWINDOW,
// WM_CLOSE, WM_DESTROY); the rest are each system's own business.
bool ComparedMessage(const std::string& name);

// Takes the spy's lines of a step (formats/spy_line.h) into the record: the
// messages sent or posted to the spied window itself that the comparison
// holds, when it is the program's dialog (not a message box, whose
// procedure is the system's), and each call with its answer; a line of lost
// lines as a note.
enum class Spied { Dialog, MessageBox };
void AddSpiedLines(const std::vector<std::string>& lines, Spied window, Record& record);

// "unit ..." without pid, tid and seq, and the thread: "ext 0x07 band2-gain
// -> 2000 gain=+1.00 (main thread)" from a `handheld trace --units` line.
std::string UnitOfThread(const std::string& decodedUnit, bool mainThread);

// The lines of a block or of a listing, without their line ends.
std::vector<std::string> Lines(const std::string& text);

} // namespace handheld::comparison
