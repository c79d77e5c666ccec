// `handheld spy` on the real panel: what the dialog is told, in order and
// decoded, from its WM_INITDIALOG (the spy listens before the program starts)
// to its WM_DESTROY; the calls that name it, a second start's look-up among
// them; a spy that starts after the panel and stops after a count of lines;
// each of its lines reads back as it was written; and it leaves nothing on
// the device when it ends.
#include "app/tests/panel_fixture.h"
#include "formats/spy_line.h"
#include "testing/programs.h"

#include <csignal>
#include <thread>

namespace {

using namespace handheld::system_tests;
using handheld::gwes::ParseSpyLine;
using handheld::gwes::SpyLine;
using handheld::testing::BackgroundProgram;

class SpyTest : public ControlPanelTest {
  protected:
    // A spy, its output captured, once it says that it listens and the
    // running processes are heard.
    std::unique_ptr<BackgroundProgram> Spy(const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {"spy", kTitle};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto spy = std::make_unique<BackgroundProgram>(HANDHELD_COMMAND, arguments,
                                                       BackgroundProgram::Output::Captured);
        const std::string listening = "handheld spy: listening for \"Zelto Equaliser\"\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (spy->ErrorSoFar() != listening && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(spy->ErrorSoFar(), listening);
        EXPECT_EQ(SpyFiles(), 2) << "a socket and its title";
        return spy;
    }
    int SpyFiles() {
        std::error_code error;
        int count = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(device_.Directory() / "spy", error)) {
            (void)entry;
            ++count;
        }
        return count;
    }
};

// The lines that are the dialog's messages of these names, without the
// process, number and thread, which change from run to run.
Lines DialogMessages(const Lines& lines, const std::vector<std::string>& names) {
    Lines messages;
    for (const std::string& text : lines) {
        std::optional<SpyLine> line = ParseSpyLine(text);
        if (!line || line->kind != SpyLine::Kind::Sent || line->window != "window" ||
            std::find(names.begin(), names.end(), line->name) == names.end())
            continue;
        std::string words = line->name;
        for (const std::string& parameter : line->parameters)
            words += " " + parameter;
        messages.push_back(words);
    }
    return messages;
}

TEST_F(SpyTest, TheDialogsMessagesFromItsOpeningToItsEnd) {
    std::unique_ptr<BackgroundProgram> spy = Spy();
    Start();
    Do({"click", kTitle, "1002"});
    Do({"slide", kTitle, "1005", "64"});
    ASSERT_EQ(handheld::testing::RunProgram(EQUALISER_PROGRAM, {}).exitCode, 0);
    Do({"softkey", kTitle, "right"});
    ASSERT_EQ(ExitCode(), 0);
    spy->Signal(SIGINT);
    handheld::testing::ProgramRun spied = spy->Finish(std::chrono::seconds(10));
    EXPECT_EQ(spied.exitCode, 0) << spied.err;
    Lines lines = SplitLines(spied.out);

    EXPECT_EQ(DialogMessages(lines, {"WM_INITDIALOG", "WM_COMMAND", "WM_HSCROLL", "WM_DESTROY"}),
              (Lines{"WM_INITDIALOG focus=1001 param=0x0", "WM_COMMAND id=1002 code=0 control=1002",
                     "WM_HSCROLL code=TB_THUMBTRACK pos=64 control=1005",
                     "WM_HSCROLL code=TB_THUMBPOSITION pos=64 control=1005",
                     "WM_HSCROLL code=TB_ENDTRACK control=1005",
                     "WM_HSCROLL code=TB_ENDTRACK control=1005",
                     "WM_COMMAND id=40004 code=0 control=none", "WM_DESTROY"}));
    // The first start looked for a running copy and found none, the second
    // found the panel; each call's answer follows it.
    Lines calls;
    for (const std::string& text : lines) {
        std::optional<SpyLine> line = ParseSpyLine(text);
        ASSERT_TRUE(line) << text;
        EXPECT_EQ(handheld::gwes::FormatSpyLine(*line), text);
        if (line->window == "-")
            calls.push_back(line->name +
                            (line->kind == SpyLine::Kind::Returned
                                 ? " -> " + line->result
                                 : " " + line->parameters.at(0) + " " + line->parameters.at(1)));
    }
    EXPECT_EQ(
        calls,
        (Lines{"FindWindowW class=\"Dialog\" title=\"Zelto Equaliser\"", "FindWindowW -> none",
               "FindWindowW class=\"Dialog\" title=\"Zelto Equaliser\"", "FindWindowW -> window"}));
    EXPECT_EQ(SpyFiles(), 0) << "the spy's socket and title stay behind it";
}

TEST_F(SpyTest, ASpyStartedLaterHearsTheRunningPanelAndStopsAfterItsCount) {
    Start();
    Do({"click", kTitle, "1002"});
    std::unique_ptr<BackgroundProgram> spy = Spy({"--message", "wm_hscroll", "--count", "3"});
    Do({"slide", kTitle, "1005", "64"});
    std::optional<int> ended = spy->WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "the spy did not stop after three lines";
    handheld::testing::ProgramRun spied = spy->Finish(std::chrono::seconds(1));
    Lines lines = SplitLines(spied.out);
    ASSERT_EQ(lines.size(), 3u) << spied.out;
    EXPECT_EQ(ParseSpyLine(lines[0])->parameters.at(0), "code=TB_THUMBTRACK");
    EXPECT_EQ(ParseSpyLine(lines[1])->kind, SpyLine::Kind::Returned);
    EXPECT_EQ(ParseSpyLine(lines[2])->parameters.at(0), "code=TB_THUMBPOSITION");
    EXPECT_EQ(SpyFiles(), 0);
}

} // namespace
