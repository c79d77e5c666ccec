// The real equaliser on a fresh handheld, headless, and the handheld command
// to drive it as a user would: the fixture of the system tests.
#pragma once

#include "formats/window_line.h"
#include "testing/text_lines.h"
#include "testing/codec_probe.h"
#include "testing/fresh_device_test.h"
#include "testing/programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace handheld::system_tests {

using handheld::testing::BackgroundProgram;
using handheld::testing::BusTrace;
using handheld::testing::ClearBusTrace;
using handheld::testing::CodecExt;
using handheld::testing::ProgramRun;
using Lines = std::vector<std::string>;

const char kTitle[] = "Zelto Equaliser";

// Keeps the first nine characters: one for the direction, two hex digits, four hex digits and the
// two spaces between them. Whatever follows on the line is dropped, so traces compare equal
// without it.
inline std::string StripFields(const std::string& line) {
    return line.substr(0, 9);
} // "W 6a 0007"

using handheld::testing::SplitLines;

// Another process's hold on a device's registry: the panel's loads and saves
// wait until it lets go.
class HeldRegistry {
  public:
    // Close-on-exec matters here: an flock lock belongs to the open file, so a program started
    // during the hold would otherwise inherit the descriptor and keep the lock after this object
    // is gone.
    explicit HeldRegistry(const std::filesystem::path& device)
        : fd_(open((device / "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // Without LOCK_NB this blocks until any other holder lets go. A failed open or lock leaves
        // the object unheld, so a test asserts Held() before relying on it.
        held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
    }
    ~HeldRegistry() {
        // Closing the only descriptor is what releases the lock.
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor a second time.
    HeldRegistry(const HeldRegistry&) = delete;
    HeldRegistry& operator=(const HeldRegistry&) = delete;

    bool Held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

class ControlPanelTest : public handheld::testing::FreshDeviceTest {
  public:
    void TearDown() override {
        // A zero wait only polls. A test may have started no panel, or already seen it end; only
        // one still running is asked to exit.
        if (panel_ && !panel_->WaitForExit(std::chrono::milliseconds(0)))
            Handheld({"softkey", kTitle, "right"});
    }

    ProgramRun Handheld(const std::vector<std::string>& arguments) {
        return handheld::testing::RunProgram(HANDHELD_COMMAND, arguments);
    }

    void Start(const char* waitFor = kTitle) {
        // The new program starts before the assignment destroys the previous one, so a test that
        // calls this in a loop lets the earlier panel end first.
        panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM);
        ASSERT_EQ(Handheld({"wait", waitFor}).exitCode, 0) << waitFor << " did not open";
    }

    // Does what a user does and checks that the command took it.
    void Do(const std::vector<std::string>& arguments) {
        ProgramRun run = Handheld(arguments);
        ASSERT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.err;
    }

    Lines Controls(const char* title = kTitle) {
        return SplitLines(Handheld({"controls", title}).out);
    }

    std::string Control(int id) {
        // The space after the number keeps id 100 from matching the line of 1002.
        for (const std::string& line : Controls())
            if (line.rfind(std::to_string(id) + " ", 0) == 0)
                return line;
        return "";
    }

    // The panel's top-level window as `handheld windows` shows it.
    std::string PanelWindow() {
        for (const std::string& line : SplitLines(Handheld({"windows"}).out)) {
            std::optional<gwes::ListedWindow> listed = gwes::ParseListedWindow(line);
            if (listed && listed->window.className == "Dialog" && listed->window.title == kTitle)
                return line;
        }
        return "";
    }

    Lines TraceNow() { return Trace(); }

    Lines Trace() {
        Lines lines;
        for (const std::string& line : BusTrace())
            lines.push_back(StripFields(line));
        return lines;
    }

    int ExitCode() {
        std::optional<int> code = panel_->WaitForExit(std::chrono::seconds(10));
        // -1 means the panel was still running after ten seconds.
        return code.value_or(-1);
    }

    // Settings the panel does not open with; then whether the registry holds them.
    void ChangeSettings() {
        Do({"click", kTitle, "1002"});
        Do({"slide", kTitle, "1005", "75"});
        Do({"slide", kTitle, "1001", "6"});
    }
    ::testing::AssertionResult ChangedSettingsSaved() {
        // The numbers are those of ChangeSettings in hex: 75 is 4 * 16 + 11, hence 0000004b, and 6
        // is 00000006.
        std::string saved = RegistryText();
        for (const char* value : {"\"Enabled\"=dword:00000001", "\"VolOut\"=dword:00000006",
                                  "\"Freq2\"=dword:0000004b"})
            if (saved.find(value) == std::string::npos)
                return ::testing::AssertionFailure() << "no " << value << " in\n" << saved;
        return ::testing::AssertionSuccess();
    }

    std::filesystem::path Registry() { return device_.Directory() / "registry.reg"; }

    // A registry not yet written reads as empty text, so callers can poll this before the first
    // save.
    std::string RegistryText() {
        std::ifstream in(Registry());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<BackgroundProgram> panel_;
};

} // namespace handheld::system_tests
