/*
 * Plays one step of a session at a time against a headless device and writes what can then be seen
 * into a Record. BeginSession sets up the directory, environment and spies that the later steps
 * share; RunStep picks the action by the step's kind and always finishes in Fill, which reads the
 * device back. The running program is held in panel_, and a null panel_ means that none runs:
 * starts are refused or let through on it, and Fill reads the stored settings only then. Device
 * commands go through Handheld, which hands back the whole result, or through Command, which boils
 * it down to taken or refused.
 */
#include "handheld_side.h"

#include "formats/message_text.h"
#include "formats/window_line.h"
#include "registry/reg_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace handheld::wine_compare {

namespace {

namespace fs = std::filesystem;
using comparison::Lines;
using comparison::Panel;
using comparison::StepKind;
using Clock = std::chrono::steady_clock;

const char kErrorTitle[] = "Error";
// The same key in two spellings: this one for the `reg` commands' arguments, the long one for the
// heading inside a .reg file.
const char kSettingsKey[] = "HKLM\\Software\\Orvane\\EQUALISER";
const char kRegFileKey[] = "HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER";

// Text without a line break comes back whole, since find then gives npos as the length.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The number right after `name`, or -1 when the line lacks it. The name carries its leading space
// and equals sign, so " tid=" in "x pid=41 tid=42" gives 42; atol stops at the first character
// that is no digit.
long Field(const std::string& line, const char* name) {
    std::size_t at = line.find(name);
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + std::strlen(name));
}

// The values of `handheld reg list KEY`'s lines, by name.
comparison::RegistryKey KeyListed(const std::string& listing) {
    // Present even when no value follows: a key that exists but is empty must stay distinct from
    // the absent key that Fill records when the listing fails.
    comparison::RegistryKey key;
    key.present = true;
    std::string joined;
    for (std::string line : Lines(listing)) {
        // A long value goes on after a backslash, indented by two spaces.
        if (!joined.empty() && joined.back() == '\\') {
            // The backslash left at the end of `joined` is the mark that the value is unfinished.
            // `"A"=hex:01,\` followed by `  02` becomes `"A"=hex:01,02`.
            joined.pop_back();
            joined += line.substr(line.find_first_not_of(' '));
        } else {
            joined = line;
        }
        if (!joined.empty() && joined.back() == '\\')
            continue;
        // Lines that are not a quoted name and data are dropped. For `"Bass"=dword:5` the closing
        // quote is at 5, so the name is the four characters from 1 and the data starts at 7.
        std::size_t close = joined.find("\"=");
        if (joined.size() > 2 && joined[0] == '"' && close != std::string::npos) {
            DWORD type = REG_NONE;
            std::vector<BYTE> bytes;
            if (registry::ParseRegData(joined.substr(close + 2), type, bytes))
                key.values.push_back(comparison::RegistryValue{
                    joined.substr(1, close - 1), type,
                    std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        }
        joined.clear();
    }
    // Puts the values in name order, so the record does not depend on the order in which they were
    // listed.
    std::sort(key.values.begin(), key.values.end(),
              [](const comparison::RegistryValue& a, const comparison::RegistryValue& b) {
                  return a.name < b.name;
              });
    return key;
}

} // namespace

HandheldSide::HandheldSide(fs::path handheld, fs::path equaliser, fs::path probe, fs::path decoy)
    : handheld_(std::move(handheld)), equaliser_(std::move(equaliser)), probe_(std::move(probe)),
      decoy_(std::move(decoy)) {}

// Must come before any RunStep. The last session's spies and processes are let go first, then the
// directory is emptied and the environment built, because the codec reset already runs with it.
void HandheldSide::BeginSession(const fs::path& directory,
                                const comparison::ComparedProgram& program) {
    spies_.clear();
    panel_.reset();
    decoyWindow_.reset();
    compared_ = &program;
    // The program is told by its address, not its contents: a copy of kProbeProgram would start
    // the equaliser. The pointer kept in compared_ also needs `program` to outlive the session.
    program_ = &program == &comparison::kProbeProgram ? probe_ : equaliser_;
    title_ = program.title;
    directory_ = directory;
    fs::remove_all(directory_);
    environment_ = {{"HANDHELD_DIR", directory_.string()}, {"HANDHELD_DISPLAY", "headless"}};
    Handheld({"codec", "reset"}); // the device made, its chip at power-on values
    // The spies listen in this process, on the session's device.
    setenv("HANDHELD_DIR", directory_.c_str(), 1);
    // Fill tells the two spies apart by their place, so the dialog's title has to stay first.
    for (const std::string& title : {title_, std::string(kErrorTitle)})
        spies_.push_back(std::make_unique<tool::SpyListener>(title));
}

Finished HandheldSide::Handheld(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {handheld_.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Run(command, environment_);
}

// Exit code 1 is an ordinary refusal and gives false without a note; a code other than 0 or 1
// gives false and also a note with the first line of stderr. `arguments` must not be empty, as its
// first entry names the command in the note.
bool HandheldSide::Command(const std::vector<std::string>& arguments, Record& record) {
    Finished run = Handheld(arguments);
    if (run.exitCode != 0 && run.exitCode != 1)
        record.notes.push_back("handheld " + arguments[0] + " exited with " +
                               std::to_string(run.exitCode) + ": " + FirstLine(run.err));
    return run.exitCode == 0;
}

// The process id is matched as well as the title, because a decoy window bears the dialog's title
// but belongs to another process. With no program held the answer is "", so it may be asked after
// an end.
std::string HandheldSide::WindowState(const std::string& title) {
    if (!panel_)
        return "";
    for (const std::string& line : Lines(Handheld({"windows"}).out)) {
        std::optional<gwes::ListedWindow> listed = gwes::ParseListedWindow(line);
        if (listed && listed->pid == panel_->Pid() && listed->window.title == title)
            return listed->window.shown ? "shown" : "hidden";
    }
    return "";
}

void HandheldSide::Start(Record& record) {
    if (panel_) {
        record.refused = true;
        return;
    }
    panel_ =
        std::make_unique<Background>(std::vector<std::string>{program_.string()}, environment_);
    // Named by the process id, so the path can only be formed once the program has been started.
    const fs::path listener = directory_ / "power" / (std::to_string(panel_->Pid()) + ".sock");
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        // panel_ is kept here although the process is gone, so that NoteEnd can still take its
        // exit code.
        if (panel_->WaitForExit(std::chrono::milliseconds(0)))
            return; // told by NoteEnd
        // For a program that watches the power, a shown dialog is not enough: a power step that
        // came before the socket existed would find no listener.
        if (WindowState(title_) == "shown" && (!compared_->watchesPower || fs::exists(listener)))
            return;
        if (WindowState(kErrorTitle) == "shown") {
            // The box is described before the tap on OK, which takes it away.
            record.box = comparison::DescribeBox(kErrorTitle,
                                                 Lines(Handheld({"controls", kErrorTitle}).out));
            if (!Command({"click", kErrorTitle, "1"}, record))
                record.notes.push_back("the Error box's OK button did not take the tap");
            // The code is not used here; the wait only lets the program finish, and NoteEnd asks
            // for the code again.
            panel_->WaitForExit(std::chrono::seconds(20));
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    record.notes.push_back("the panel did not open, or its watcher did not listen, within 20 s");
}

void HandheldSide::SecondStart(Record& record) {
    if (!panel_) {
        record.refused = true;
        return;
    }
    // Run to its end in the foreground, beside the first program, which stays in panel_; only the
    // second one's exit code is recorded.
    Finished second = Run({program_.string()}, environment_, std::chrono::seconds(20));
    record.secondStart = second.exitCode;
}

void HandheldSide::WriteRegistry(const comparison::RegistryKey& key, Record& record) {
    // An import adds to what is there, so the old key goes first; otherwise values missing from
    // `key` would survive. For an absent key the deletion is the whole step.
    Handheld({"reg", "delete", kSettingsKey}); // exits 1 when there is none
    if (!key.present)
        return;
    const fs::path file = directory_ / "settings-for-the-step.reg";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << registry::kRegFileHeader << "\n\n[" << kRegFileKey << "]\n";
    for (const comparison::RegistryValue& value : key.values)
        out << comparison::FormatRegistryValue(value) << "\n";
    out << "\n";
    // Closed before the import, since another process reads the file and buffered text would not
    // be in it yet.
    out.close();
    if (!Command({"reg", "import", file.string()}, record))
        record.notes.push_back("handheld reg import did not take the settings");
    fs::remove(file);
}

// {"send", TARGET, MSG, W, L}: `handheld send`, to a control with --to; what
// the window answered, which the command prints in decimal before what the
// number is, as the Wine driver writes it.
void HandheldSide::Send(const Step& step, Record& record) {
    std::vector<std::string> arguments = {"send", title_, step.message, std::to_string(step.wParam),
                                          std::to_string(step.lParam)};
    if (!step.toWindow)
        arguments.insert(arguments.end(), {"--to", std::to_string(step.control)});
    Finished sent = Handheld(arguments);
    // Every code but 0 counts as refused here, and no note is made, unlike in Command.
    record.refused = sent.exitCode != 0;
    if (record.refused)
        return;
    char* end = nullptr;
    const std::string answer = FirstLine(sent.out);
    long long result = std::strtoll(answer.c_str(), &end, 10);
    // The number must end at a space or at the end of the line: "1 (0x1)" is described as the
    // result 1, while "12ab" or a line without a leading number is recorded as it stands.
    record.sent = !answer.empty() && end != answer.c_str() && (*end == '\0' || *end == ' ')
                      ? gwes::DescribeResult(result)
                      : answer;
}

// A static, top-level, titled as the session's dialog, in a process of its
// own, until the session ends; once it is listed.
void HandheldSide::Decoy(Record& record) {
    decoyWindow_ = std::make_unique<Background>(std::vector<std::string>{decoy_.string(), title_},
                                                environment_);
    // Looked for by process id alone, because its title is the same as the dialog's.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        for (const std::string& line : Lines(Handheld({"windows"}).out)) {
            std::optional<gwes::ListedWindow> listed = gwes::ParseListedWindow(line);
            if (listed && listed->pid == decoyWindow_->Pid())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    record.notes.push_back("the decoy window did not come within 20 s");
}

// An end under way is waited for: the program has ended, or its dialog is
// gone.
void HandheldSide::NoteEnd(Record& record) {
    if (!panel_)
        return;
    // A hidden dialog still counts as there, so hiding the panel is not taken for an end.
    if (!panel_->WaitForExit(std::chrono::milliseconds(0)) && !WindowState(title_).empty())
        return;
    std::optional<int> code = panel_->WaitForExit(std::chrono::seconds(20));
    if (!code) {
        record.notes.push_back("the program did not end within 20 s");
        return;
    }
    // Letting go of panel_ is what allows the next Start and makes Fill read the registry. After a
    // timeout above it stays held, so a later Start is refused.
    record.ended = *code;
    panel_.reset();
}

void HandheldSide::Fill(Record& record) {
    // Comes first because it may clear panel_, on which the window state and the registry below
    // depend.
    NoteEnd(record);
    // Every command returns once the program has handled what it caused, so
    // the spies hold every line of the step by now.
    for (std::size_t at = 0; at < spies_.size(); ++at)
        comparison::AddSpiedLines(
            spies_[at]->ReadLines(0),
            at == 0 ? comparison::Spied::Dialog : comparison::Spied::MessageBox, record);
    // A unit whose thread id equals its process id ran on the process's main thread.
    for (const std::string& unit : Lines(Handheld({"trace", "--units"}).out))
        record.units.push_back(
            comparison::UnitOfThread(unit, Field(unit, " tid=") == Field(unit, " pid=")));
    // Cleared once read, so that the next step's record holds only its own units.
    Handheld({"trace", "clear"});
    for (const std::string& line : Lines(Handheld({"codec", "dump"}).out)) {
        // Both numbers are hexadecimal: "1a: 1f" is register 26 with value 31. Lines of another
        // shape are skipped, and so are registers outside the recorded list.
        unsigned ext = 0, value = 0;
        if (std::sscanf(line.c_str(), "%x: %x", &ext, &value) != 2)
            continue;
        for (int i = 0; i < comparison::kRecordedRegisterCount; ++i)
            if (comparison::kRecordedRegisters[i] == ext)
                record.registers[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(value);
    }
    std::string state = WindowState(title_);
    if (!state.empty()) {
        record.panel = state == "shown" ? Panel::Shown : Panel::Hidden;
        record.controls = Lines(Handheld({"controls", title_}).out);
    }
    if (!panel_) {
        // Read only while no program runs; otherwise the record's registry stays as it was made. A
        // failed listing is recorded as an absent key.
        Finished listed = Handheld({"reg", "list", kSettingsKey});
        record.registry = listed.exitCode == 0 ? KeyListed(listed.out) : comparison::RegistryKey();
    }
}

// A refused step goes through Fill like the others, so its record still shows the state of the
// device.
comparison::Record HandheldSide::RunStep(const Step& step) {
    Record record;
    const std::string& title = title_;
    switch (step.kind) {
    case StepKind::Start:
        Start(record);
        // Asked again because Start also returns after an early end, an Error box or a timeout,
        // when there may be no dialog to lay out.
        if (WindowState(title_) == "shown") {
            record.layout = Lines(Handheld({"controls", title, "--layout"}).out);
            record.softKeys = Lines(Handheld({"softkey", title}).out);
        }
        break;
    case StepKind::SecondStart:
        SecondStart(record);
        break;
    case StepKind::Click: {
        std::vector<std::string> click = {"click", title, std::to_string(step.control)};
        if (!step.where.empty())
            click.push_back(step.where);
        record.refused = !Command(click, record);
        break;
    }
    case StepKind::Slide:
    // Slide passes the wanted value as a number; SlidePast passes a word instead, "past-max" when
    // step.right is set and "past-min" when not.
    case StepKind::SlidePast: {
        std::vector<std::string> slide = {"slide", title, std::to_string(step.control),
                                          step.kind == StepKind::Slide ? std::to_string(step.value)
                                          : step.right                 ? "past-max"
                                                                       : "past-min"};
        if (step.hold)
            slide.push_back("--hold");
        record.refused = !Command(slide, record);
        break;
    }
    case StepKind::Release:
        record.refused = !Command({"release", title}, record);
        break;
    case StepKind::Send:
        Send(step, record);
        break;
    case StepKind::Decoy:
        Decoy(record);
        break;
    case StepKind::Focus:
        // Wine's alone: the handheld has no departure to mend.
        record.refused = true;
        break;
    case StepKind::Key:
        record.refused = !Command({"key", title, step.key}, record);
        break;
    case StepKind::SoftKey:
        record.refused = !Command({"softkey", title, step.right ? "right" : "left"}, record);
        break;
    case StepKind::Close:
        record.refused = !Command({"send", title, "WM_CLOSE", "0", "0"}, record);
        break;
    case StepKind::Suspend:
    case StepKind::Resume:
    case StepKind::Notify: {
        std::vector<std::string> power = {"power"};
        if (step.kind == StepKind::Notify) {
            char kind[16], flags[16];
            std::snprintf(kind, sizeof kind, "0x%x", step.broadcastKind);
            std::snprintf(flags, sizeof flags, "0x%x", step.flags);
            power.insert(power.end(), {"notify", kind, flags});
        } else {
            power.push_back(step.kind == StepKind::Suspend ? "suspend" : "resume");
        }
        // Returns once the panel's watcher has handled what it was sent.
        Command(power, record);
        break;
    }
    case StepKind::BusOff:
    case StepKind::BusOn:
        Command({"bus", step.kind == StepKind::BusOn ? "on" : "off"}, record);
        break;
    case StepKind::ChipFault:
        // 0 ends the fault, 1 fails reads, and any other number fails everything.
        Command({"codec", "fail",
                 step.fault == 0   ? "off"
                 : step.fault == 1 ? "reads"
                                   : "all"},
                record);
        break;
    case StepKind::CodecReset:
        Command({"codec", "reset"}, record);
        break;
    case StepKind::CodecSet: {
        char ext[16], value[16];
        std::snprintf(ext, sizeof ext, "0x%x", step.ext);
        std::snprintf(value, sizeof value, "0x%llx", step.value);
        Command({"codec", "set", ext, value}, record);
        break;
    }
    case StepKind::Registry:
        WriteRegistry(step.registry, record);
        break;
    }
    Fill(record);
    return record;
}

} // namespace handheld::wine_compare
