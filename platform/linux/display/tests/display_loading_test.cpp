// The real equaliser: which of the display's libraries it loads, what it
// says when the way of showing it cannot be had, and the dialog font
// remembered on the device -- the panel looks the same
// whether the font was remembered, measured anew, or remembered from a font
// file that has changed since (which is then not used).
#include "app/tests/panel_fixture.h"
#include "display/desktop_display.h"
#include "display/tests/only_font.h"
#include "display/display_driver.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using namespace handheld::system_tests;
using handheld::display_tests::OnlyFont;

const std::filesystem::path kFonts = "/usr/share/fonts/truetype/dejavu";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class DisplayLoadingTest : public ControlPanelTest {
  protected:
    std::filesystem::path Record() { return device_.CacheFolder() / "dialog-font.cache"; }

    // The libraries the panel's process has mapped now.
    std::string Maps() { return ReadFile("/proc/" + std::to_string(panel_->Pid()) + "/maps"); }
    static bool Has(const std::string& maps, const char* library) {
        return maps.find(library) != std::string::npos;
    }

    std::string Screenshot() {
        std::filesystem::path shot = device_.Directory() / "shot.png";
        Do({"screenshot", shot.string()});
        return ReadFile(shot);
    }

    void Exit() {
        Do({"softkey", kTitle, "right"});
        ASSERT_EQ(ExitCode(), 0);
    }

    ino_t RecordInode() {
        struct stat status;
        return stat(Record().c_str(), &status) == 0 ? status.st_ino : 0;
    }
};

TEST_F(DisplayLoadingTest, HeadlessTheDriverIsLoadedOnlyToMeasureTheFontOrToAnswerTheScreen) {
    const char* neverHeadless[] = {"libSDL2", "handheld_display_window", "libncursesw",
                                   "handheld_display_terminal"};
    // A new device: the driver measures the font, and the device remembers it.
    Start();
    std::string maps = Maps();
    EXPECT_TRUE(Has(maps, "libhandheld_display.so"));
    for (const char* library : neverHeadless)
        EXPECT_FALSE(Has(maps, library)) << library;
    ASSERT_TRUE(std::filesystem::exists(Record()));
    Exit();

    // Remembered, nothing of the display is loaded...
    Start();
    maps = Maps();
    for (const char* library : {"libhandheld_display.so", "libfreetype", "libfontconfig", "libpng",
                                "libSDL2", "libncursesw"})
        EXPECT_FALSE(Has(maps, library)) << library;
    // ...until a request needs it.
    ASSERT_EQ(Screenshot().substr(1, 3), "PNG");
    maps = Maps();
    EXPECT_TRUE(Has(maps, "libhandheld_display.so"));
    EXPECT_TRUE(Has(maps, "libfreetype"));
    for (const char* library : neverHeadless)
        EXPECT_FALSE(Has(maps, library)) << library;
}

TEST_F(DisplayLoadingTest,
       ThePanelIsTheSameWithTheFontRememberedOrMeasuredAndAStaleRecordIsNotUsed) {
    const std::filesystem::path narrow = kFonts / "DejaVuSansCondensed.ttf",
                                wide = kFonts / "DejaVuSans.ttf";
    if (!std::filesystem::exists(narrow) || !std::filesystem::exists(wide))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // The only font fontconfig offers, in a file the test changes.
    std::filesystem::path fonts = device_.Directory() / "fonts";
    std::filesystem::create_directory(fonts);
    std::filesystem::path font = fonts / "Dialog.ttf";
    std::filesystem::copy_file(narrow, font);
    OnlyFont only(device_.Directory(), font);

    Start();
    std::string measured = Screenshot();
    ASSERT_NE(ReadFile(Record()).find(" " + font.string() + "\n"), std::string::npos)
        << ReadFile(Record());
    ino_t written = RecordInode();
    Exit();

    Start();
    EXPECT_EQ(Screenshot(), measured) << "the remembered font lays the panel out as measured";
    EXPECT_EQ(RecordInode(), written) << "the record was used, not measured and written anew";
    Exit();

    // Another font in the same file: the record no longer stands for it.
    std::filesystem::copy_file(wide, font, std::filesystem::copy_options::overwrite_existing);
    Start();
    std::string stale = Screenshot();
    EXPECT_NE(RecordInode(), written) << "measured again and remembered anew";
    Exit();
    EXPECT_NE(stale, measured) << "the wider font spreads the panel out";

    // As a device that never measured the font sees it.
    std::filesystem::remove(Record());
    Start();
    EXPECT_EQ(Screenshot(), stale);
}

TEST_F(DisplayLoadingTest, ARecordOfNumbersNoFontHasIsNotUsedAndTheFontIsMeasuredAnew) {
    const std::filesystem::path narrow = kFonts / "DejaVuSansCondensed.ttf";
    if (!std::filesystem::exists(narrow))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    OnlyFont only(device_.Directory(), narrow);
    Start();
    std::string measured = Screenshot();
    const std::string record = ReadFile(Record());
    Exit();

    // The face line: face POINTS DPI INDEX UNITS-X UNITS-Y PATH.
    size_t face = record.find("\nface ") + 1, at = face;
    std::vector<std::string> words;
    for (int word = 0; word < 6 && face > 0; ++word) {
        size_t space = record.find(' ', at);
        words.push_back(record.substr(at, space - at));
        at = space + 1;
    }
    ASSERT_EQ(words.size(), 6u) << record;
    ASSERT_EQ(words[0], "face") << record;
    struct Case {
        const char* numbers;
        size_t word;
        const char* value;
    } cases[] = {
        {"base units a hundred thousand across", 4, "100000"},
        {"base units of the largest int across", 4, "2147483647"},
        {"base units of the largest int down", 5, "2147483647"},
        {"no height", 5, "0"},
        {"negative base units", 4, "-6"},
        {"a face index FreeType takes for a question", 3, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        std::vector<std::string> changed = words;
        changed[c.word] = c.value;
        std::string line;
        for (const std::string& word : changed)
            line += word + " ";
        std::ofstream(Record(), std::ios::trunc)
            << record.substr(0, face) + line + record.substr(at);

        Start();
        EXPECT_EQ(Screenshot(), measured) << "laid out as the font measures";
        EXPECT_EQ(ReadFile(Record()), record) << "measured anew and remembered";
        Exit();
    }
}

TEST_F(DisplayLoadingTest, AsADesktopWindowItLoadsTheWindowsModuleAndNotTheTerminals) {
    // SDL's stand-in for a desktop: the window is made and drawn, unseen.
    setenv("HANDHELD_DISPLAY", "window", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Start();
    setenv("HANDHELD_DISPLAY", "headless", 1);
    unsetenv("SDL_VIDEODRIVER");
    std::string maps = Maps();
    for (const char* library : {"handheld_display_window.so", "libSDL2"})
        EXPECT_TRUE(Has(maps, library)) << library;
    for (const char* library : {"handheld_display_terminal.so", "libncursesw"})
        EXPECT_FALSE(Has(maps, library)) << library;
    Do({"click", kTitle, "1002"});
    EXPECT_NE(Control(1002).find(" checked "), std::string::npos) << Control(1002);
    Exit();
}

// The environment of a shell with neither a desktop nor a terminal, nor the
// runtime folder of a desktop's session, for the length of a test.
class NoDesktop {
  public:
    NoDesktop() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~NoDesktop() {
        for (size_t i = 0; i < saved_.size(); ++i)
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        setenv("HANDHELD_DISPLAY", "headless", 1);
    }

  private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                             "XDG_RUNTIME_DIR"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(DisplayLoadingTest, AFrontEndNamedThatCannotBeHadStopsTheProgramBeforeItStarts) {
    NoDesktop none;
    // Its input is no terminal either.
    for (const char* setting : {"window", "terminal", "tv"}) {
        SCOPED_TRACE(setting);
        setenv("HANDHELD_DISPLAY", setting, 1);
        ProgramRun run = handheld::testing::RunProgram(EQUALISER_PROGRAM, {});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(std::string("equaliser: HANDHELD_DISPLAY"), 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(Registry())) << "the settings were not touched";
        EXPECT_FALSE(std::filesystem::exists(Record())) << "no display was started";
    }
}

TEST_F(DisplayLoadingTest, LeftToAnEnvironmentWithNothingToShowOnItSaysSoOnceAndRunsHeadless) {
    NoDesktop none;
    unsetenv("HANDHELD_DISPLAY");
    panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                 BackgroundProgram::Output::Captured);
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    Do({"softkey", kTitle, "right"});
    ProgramRun run = panel_->Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, std::string("equaliser: nothing is shown: there is no desktop display and "
                                   "no terminal in the foreground; ") +
                           handheld::display::kDriveHeadless + "\n");
}

// Only a program that stays says that it shows nothing: a second start,
// which hands over to the running copy and ends, makes no window.
TEST_F(DisplayLoadingTest, ASecondStartThatHandsOverSaysNothing) {
    NoDesktop none;
    unsetenv("HANDHELD_DISPLAY");
    panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                 BackgroundProgram::Output::Captured);
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    ProgramRun second = handheld::testing::RunProgram(EQUALISER_PROGRAM, {});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, "");
    Do({"softkey", kTitle, "right"});
    ProgramRun first = panel_->Finish(std::chrono::seconds(10));
    EXPECT_NE(first.err.find("nothing is shown"), std::string::npos) << first.err;
}

// A desktop display named where nothing answers (a display that has gone,
// a number mistyped), with the window named or left to the environment:
// said with the display's name, and the program closed as closing its
// window closes it, having saved its settings, with the status of a program
// that could not be shown.
TEST_F(DisplayLoadingTest, ADisplayNamedWhereNothingAnswersIsSaidAndTheProgramIsClosed) {
    NoDesktop none;
    int number = 4000;
    while (handheld::display::XServerAnswers(":" + std::to_string(number)))
        ++number;
    std::string display = ":" + std::to_string(number);
    setenv("DISPLAY", display.c_str(), 1);
    for (const char* setting : {"window", ""}) {
        SCOPED_TRACE(setting);
        setenv("HANDHELD_DISPLAY", setting, 1);
        std::filesystem::remove(Registry());
        ProgramRun run = handheld::testing::RunProgram(EQUALISER_PROGRAM, {});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "equaliser: no desktop window: nothing answers at DISPLAY=" + display +
                               "; the program is closed, as nothing would show it\n");
        EXPECT_TRUE(std::filesystem::exists(Registry())) << "ended as Exit ends it";
    }
}

// A Wayland display named whose socket is not there, by name with or
// without the runtime folder it is looked for in, or by path: what the
// Wayland library would print of it is the program's own line, with the
// display's name.
TEST_F(DisplayLoadingTest, AWaylandSocketThatIsNotThereIsSaidInTheProgramsOwnLines) {
    NoDesktop none;
    const std::string folder = device_.Directory().string();
    const std::string path = folder + "/wayland-0";
    struct Case {
        const char* wayland;
        const char* runtimeFolder;
    } cases[] = {{"wayland-0", nullptr}, {"wayland-0", folder.c_str()}, {path.c_str(), nullptr}};
    for (const Case& c : cases)
        for (const char* setting : {"window", ""}) {
            SCOPED_TRACE(std::string(c.wayland) + (c.runtimeFolder ? " in a runtime folder" : "") +
                         ", HANDHELD_DISPLAY=" + setting);
            setenv("WAYLAND_DISPLAY", c.wayland, 1);
            c.runtimeFolder ? setenv("XDG_RUNTIME_DIR", c.runtimeFolder, 1)
                            : unsetenv("XDG_RUNTIME_DIR");
            setenv("HANDHELD_DISPLAY", setting, 1);
            ProgramRun run = handheld::testing::RunProgram(EQUALISER_PROGRAM, {});
            EXPECT_EQ(run.exitCode, 1);
            Lines said = SplitLines(run.err);
            EXPECT_FALSE(said.empty());
            for (const std::string& line : said)
                EXPECT_EQ(line.rfind("equaliser: no desktop window: nothing answers at "
                                     "WAYLAND_DISPLAY=" +
                                         std::string(c.wayland),
                                     0),
                          0u)
                    << line;
        }
}

// `equaliser 2>&1 | true`: the notice cannot be written, and is dropped.
TEST_F(DisplayLoadingTest, ItsNoticeOnAStderrNobodyReadsIsDroppedAndThePanelRunsOn) {
    NoDesktop none;
    unsetenv("HANDHELD_DISPLAY");
    panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                 BackgroundProgram::Output::Unread);
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    Do({"click", kTitle, "1002"});
    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(panel_->WaitForExit(std::chrono::seconds(10)), 0);
    EXPECT_NE(RegistryText().find("\"Enabled\"=dword:00000001"), std::string::npos);
}

TEST_F(DisplayLoadingTest, WithoutAFontThePanelUsesTheDefaultUnitsSaysSoAndRemembersNothing) {
    OnlyFont only(device_.Directory(), device_.Directory() / "no-fonts" / "None.ttf");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                     BackgroundProgram::Output::Captured);
        ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
        EXPECT_EQ(Screenshot().substr(1, 3), "PNG") << "the screen, without text";
        Do({"softkey", kTitle, "right"});
        ProgramRun run = panel_->Finish(std::chrono::seconds(10));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "equaliser: fontconfig finds no font for the dialogs; the screen shows "
                           "no text\n");
        EXPECT_FALSE(std::filesystem::exists(Record()));
    }
}

TEST_F(DisplayLoadingTest, ADriverThatCannotBeLoadedLeavesThePanelHeadlessAndSaysSoOnce) {
    std::filesystem::path missing = device_.Directory() / "no-driver.so";
    setenv("HANDHELD_DISPLAY_DRIVER", missing.c_str(), 1);
    panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                 BackgroundProgram::Output::Captured);
    unsetenv("HANDHELD_DISPLAY_DRIVER");
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    Do({"click", kTitle, "1002"}); // the panel works as ever
    EXPECT_NE(Control(1002).find(" checked "), std::string::npos) << Control(1002);
    EXPECT_EQ(Handheld({"screenshot", (device_.Directory() / "shot.png").string()}).exitCode, 1);
    Do({"softkey", kTitle, "right"});
    ProgramRun run = panel_->Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "equaliser: the display driver " + missing.string() + " cannot be loaded (" +
                           missing.string() +
                           ": cannot open shared object file: No such file or directory); "
                           "nothing is shown, and dialogs keep the default base units\n");
}

} // namespace
