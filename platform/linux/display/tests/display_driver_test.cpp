// What gwes decides about the display before loading anything: which front
// ends to try, and whether the dialog font remembered on the device still
// stands for the font that would be found now.
#include "display/dialog_font_cache.h"
#include "display/dialog_font_check.h"
#include "display/display_driver.h"
#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using handheld::display::DialogFontCheckAhead;
using handheld::display::DialogFontFace;
using handheld::display::FrontEnd;
using handheld::display::ReadDialogFontCache;
using handheld::display::RememberedDialogFont;
using handheld::display::WriteDialogFontCache;
using handheld::gwes::BaseUnits;
using handheld::gwes::kMostBaseUnits;

TEST(FrontEndChoiceTest, TheSettingDecidesElseWhatThereIsToShowOn) {
    using F = FrontEnd;
    // What comes of it: the front ends tried, "error: <words in it>" (the
    // program does not start), or "notice: <words in it>" (it says so and
    // runs headless).
    struct Case {
        const char* setting;
        bool desktop;
        bool terminal;
        std::vector<FrontEnd> tries;
        bool chosen;
        const char* error;
        const char* notice;
    } cases[] = {
        // Left to the environment.
        // A desktop display named is as good as the window named.
        {nullptr, true, true, {F::Window, F::Headless}, true, "", ""},
        {nullptr, false, true, {F::Terminal, F::Headless}, false, "", ""},
        {nullptr, true, false, {F::Window, F::Headless}, true, "", ""},
        {nullptr, false, false, {F::Headless}, false, "", "handheld command"},
        {"", false, true, {F::Terminal, F::Headless}, false, "", ""},
        {"", false, false, {F::Headless}, false, "", "no desktop display and no terminal"},
        // Named, and to be had.
        {"window", true, false, {F::Window, F::Headless}, true, "", ""},
        {"terminal", true, true, {F::Terminal, F::Headless}, true, "", ""},
        {"headless", true, true, {F::Headless}, false, "", ""},
        {"headless", false, false, {F::Headless}, false, "", ""}, // and silent, as the tests run
        // Named, and not to be had: what is missing, and the other choices.
        {"window", false, true, {F::Headless}, false, "no desktop display", ""},
        {"window", false, false, {F::Headless}, false, "=terminal or headless", ""},
        {"terminal", true, false, {F::Headless}, false, "not a terminal", ""},
        {"terminal", false, false, {F::Headless}, false, "=window or headless", ""},
        {"tv", true, true, {F::Headless}, false, "window, terminal or headless, not 'tv'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "unset") + " desktop=" +
                     std::to_string(c.desktop) + " terminal=" + std::to_string(c.terminal));
        handheld::display::FrontEndChoice choice =
            handheld::display::ChooseFrontEnd(c.setting, c.desktop, c.terminal);
        EXPECT_EQ(choice.tries, c.tries);
        EXPECT_EQ(choice.chosen, c.chosen);
        EXPECT_EQ(choice.error.empty(), !*c.error) << choice.error;
        EXPECT_NE(choice.error.find(c.error), std::string::npos) << choice.error;
        EXPECT_EQ(choice.notice.empty(), !*c.notice) << choice.notice;
        EXPECT_NE(choice.notice.find(c.notice), std::string::npos) << choice.notice;
        EXPECT_EQ(choice.error.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(choice.notice.find('\n'), std::string::npos) << "one line";
    }
}

const char kVariable[] = "HANDHELD_TEST_FONT_SETTING";

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void SetModified(const std::filesystem::path& path, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A face as a driver would find it, with a made-up font file, a folder of
// the font configuration and a missing file it looked for, and one variable.
class DialogFontCacheTest : public handheld::testing::FreshDeviceTest {
  protected:
    void SetUp() override {
        unsetenv(kVariable);
        std::filesystem::create_directory(Folder());
        WriteText(Font(), std::string(4000, 'f'));
        WriteText(Folder() / "10-fonts.conf", "<fontconfig/>");
        face_.file = Font().string();
        face_.index = 1;
        face_.points = 8;
        face_.dpi = 96;
        face_.units = {7, 14};
        face_.files = {Folder().string(), Missing().string()};
        face_.variables = {kVariable};
    }
    void TearDown() override { unsetenv(kVariable); }

    std::filesystem::path Font() { return device_.Directory() / "Face Sans.ttf"; }
    std::filesystem::path Folder() { return device_.Directory() / "conf.d"; }
    std::filesystem::path Missing() { return device_.Directory() / "user-fonts.conf"; }
    std::filesystem::path Record() { return *handheld::display::DialogFontCacheFile(); }

    DialogFontFace face_;
};

TEST_F(DialogFontCacheTest, TheRecordGivesBackTheFaceWhileNothingItWentByChanged) {
    ASSERT_EQ(Record(), device_.CacheFolder() / "dialog-font.cache");
    ASSERT_TRUE(WriteDialogFontCache(Record(), face_));
    std::optional<DialogFontFace> read = ReadDialogFontCache(Record());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->file, face_.file);
    EXPECT_EQ(read->index, 1);
    EXPECT_EQ(read->units.x, 7);
    EXPECT_EQ(read->units.y, 14);
    EXPECT_EQ(read->files, face_.files);
    EXPECT_EQ(read->variables, face_.variables);
    // Written under another name and renamed: nothing else is left behind.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(device_.CacheFolder()))
        entries += entry.path().filename().string().rfind("dialog-font", 0) == 0;
    EXPECT_EQ(entries, 1u);

    // Read again and again, it stays; a variable set when it was recorded
    // must keep its value.
    EXPECT_TRUE(ReadDialogFontCache(Record()).has_value());
    setenv(kVariable, "a", 1);
    ASSERT_TRUE(WriteDialogFontCache(Record(), face_));
    EXPECT_TRUE(ReadDialogFontCache(Record()).has_value());
}

TEST_F(DialogFontCacheTest, AnyChangeToWhatTheFindingWentByMakesTheRecordStale) {
    struct Case {
        const char* change;
        std::function<void()> make;
    } cases[] = {
        {"the font file rewritten", [&] { WriteText(Font(), std::string(4100, 'g')); }},
        {"the font file touched", [&] { SetModified(Font(), 1000000000); }},
        {"the font file replaced by one of its size and time",
         [&] {
             std::filesystem::path other = device_.Directory() / "other.ttf";
             WriteText(other, std::string(4000, 'h'));
             struct stat status;
             ASSERT_EQ(stat(Font().c_str(), &status), 0);
             SetModified(other, status.st_mtim.tv_sec);
             std::filesystem::rename(other, Font());
         }},
        {"the font file removed", [&] { std::filesystem::remove(Font()); }},
        {"a configuration file added to its folder",
         [&] { WriteText(Folder() / "20-more.conf", "<fontconfig/>"); }},
        {"a file looked for that has come", [&] { WriteText(Missing(), "<fontconfig/>"); }},
        {"a variable set", [&] { setenv(kVariable, "x", 1); }},
        {"the record cut short",
         [&] {
             std::string whole;
             std::getline(std::ifstream(Record()), whole, '\0');
             WriteText(Record(), whole.substr(0, whole.size() - 20));
         }},
        {"the record of another format",
         [&] {
             std::string whole;
             std::getline(std::ifstream(Record()), whole, '\0');
             WriteText(Record(), "handheld-dialog-font 2" + whole.substr(whole.find('\n')));
         }},
        {"another size measured",
         [&] {
             DialogFontFace other = face_;
             other.points = 9;
             ASSERT_TRUE(WriteDialogFontCache(Record(), other));
         }},
        {"another resolution measured",
         [&] {
             DialogFontFace other = face_;
             other.dpi = 120;
             ASSERT_TRUE(WriteDialogFontCache(Record(), other));
         }},
        {"a symbolic link in the record's place",
         [&] {
             std::filesystem::path real = device_.Directory() / "elsewhere.cache";
             std::filesystem::rename(Record(), real);
             std::filesystem::create_symlink(real, Record());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        SetUp();
        ASSERT_TRUE(WriteDialogFontCache(Record(), face_));
        ASSERT_TRUE(ReadDialogFontCache(Record()).has_value());
        c.make();
        EXPECT_FALSE(ReadDialogFontCache(Record()).has_value());
        std::filesystem::remove_all(Folder());
        std::filesystem::remove(Missing());
        std::filesystem::remove(Record());
    }
}

TEST_F(DialogFontCacheTest, ARecordOfNumbersNoEightPointFontHasIsStale) {
    struct Case {
        const char* numbers;
        int index;
        BaseUnits units;
    } cases[] = {
        {"base units a hundred thousand across", 1, {100000, 14}},
        {"base units of the largest int across", 1, {INT_MAX, 14}},
        {"base units of the largest int down", 1, {7, INT_MAX}},
        {"no width", 1, {0, 14}},
        {"no height", 1, {7, 0}},
        {"negative base units", 1, {-7, -14}},
        {"the smallest int across", 1, {INT_MIN, 14}},
        {"just wider than any font", 1, {kMostBaseUnits.x + 1, 14}},
        {"just taller than any font", 1, {7, kMostBaseUnits.y + 1}},
        {"a face index FreeType takes for a question", -1, {7, 14}},
        {"the smallest int for a face index", INT_MIN, {7, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        DialogFontFace stale = face_;
        stale.index = c.index;
        stale.units = c.units;
        ASSERT_TRUE(WriteDialogFontCache(Record(), stale));
        EXPECT_FALSE(ReadDialogFontCache(Record()).has_value());
    }

    // A number too large for an int at all is no number.
    ASSERT_TRUE(WriteDialogFontCache(Record(), face_));
    std::string whole;
    std::getline(std::ifstream(Record()), whole, '\0');
    size_t units = whole.find(" 7 14 ");
    ASSERT_NE(units, std::string::npos) << whole;
    WriteText(Record(), whole.replace(units, 6, " 2147483648 14 "));
    EXPECT_FALSE(ReadDialogFontCache(Record()).has_value());

    // The largest a font can have, with the last face a variable font's
    // index can name, is taken.
    DialogFontFace largest = face_;
    largest.index = INT_MAX;
    largest.units = kMostBaseUnits;
    ASSERT_TRUE(WriteDialogFontCache(Record(), largest));
    std::optional<DialogFontFace> read = ReadDialogFontCache(Record());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->index, INT_MAX);
    EXPECT_EQ(read->units.x, kMostBaseUnits.x);
    EXPECT_EQ(read->units.y, kMostBaseUnits.y);
}

TEST_F(DialogFontCacheTest, AFaceThatCannotBeWrittenDownIsNotRemembered) {
    DialogFontFace broken = face_;
    broken.files.push_back("/fonts/two\nlines");
    EXPECT_FALSE(WriteDialogFontCache(Record(), broken));
    EXPECT_FALSE(std::filesystem::exists(Record()));

    // A folder in the record's place: nothing is written over it.
    std::filesystem::create_directory(Record());
    EXPECT_FALSE(WriteDialogFontCache(Record(), face_));
    EXPECT_FALSE(ReadDialogFontCache(Record()).has_value());
}

// The check made ahead, on a thread of its own, is made once per process,
// so each case runs in a process of its own: what the first asking gets,
// whether another check could be made ahead after it, and what a later
// asking gets once the font file has changed (the record is then stale).
TEST_F(DialogFontCacheTest, TheCheckMadeAheadAnswersTheFirstAskingOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        bool runAhead; // else the check made ahead is dropped unrun
        const char* told;
    };
    const Case cases[] = {
        {"run on another thread", true, "first face, no second check ahead, later stale"},
        {"dropped unrun: checked when asked", false,
         "first face, no second check ahead, later stale"},
    };
    // The case's process runs the test from its start, on a device of its
    // own, and ends without the fixture's clean-up: it removes its device
    // itself.
    auto end = [this](int code) {
        std::error_code ignored;
        std::filesystem::remove_all(device_.Directory(), ignored);
        std::_Exit(code);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                ASSERT_TRUE(WriteDialogFontCache(Record(), face_));
                std::function<void()> check = DialogFontCheckAhead();
                if (!check)
                    end(2);
                if (c.runAhead)
                    std::thread(check).join();
                else
                    check = nullptr;
                // Changed after the check was made ahead, before it is asked for.
                if (c.runAhead)
                    WriteText(Font(), "changed");
                bool first = RememberedDialogFont().has_value();
                bool again = static_cast<bool>(DialogFontCheckAhead());
                WriteText(Font(), "changed again");
                bool later = RememberedDialogFont().has_value();
                std::fprintf(stderr, "%s, %s, %s\n", first ? "first face" : "first nothing",
                             again ? "a second check ahead" : "no second check ahead",
                             later ? "later face" : "later stale");
                end(0);
            },
            ::testing::ExitedWithCode(0), c.told);
    }
}

} // namespace
