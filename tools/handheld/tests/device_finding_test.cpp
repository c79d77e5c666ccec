// Which device the built handheld command works on, and what it says when
// there is none: for every way the environment names a device (HANDHELD_DIR,
// the default from XDG_STATE_HOME or HOME, each unset, empty or relative),
// the commands that only look make nothing and say which directory they
// looked in, and the commands that change the device make it and say so. A
// relative path names no device at all, and no folder appears in the folder
// the command runs in.
#include "run_handheld.h"
#include "testing/fresh_device.h"
#include "testing/programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every path under `root`, so that a folder made anywhere in it shows.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A variable of the environment set (or, given nothing, unset) for as long
// as it lives, then put back.
class Setting {
  public:
    Setting(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~Setting() { Set(old_); }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

  private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// The commands run in a folder of their own, below a scratch folder that
// holds every place a device may be named in: HOME, an XDG_STATE_HOME.
class DeviceFindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::create_directory(home_) && fs::create_directory(cwd_) &&
                    getcwd(oldCwd_, sizeof oldCwd_) && chdir(cwd_.c_str()) == 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }

    handheld::testing::FreshDevice scratch_;
    const fs::path root_ = scratch_.Directory();
    const fs::path home_ = root_ / "home";
    const fs::path cwd_ = root_ / "cwd";
    Setting homeSetting_{"HOME", home_.string()};
    char oldCwd_[4096] = {};
};

// The commands that only look, with what each says after "handheld NAME: "
// when it finds no device at DEVICE (the device as named).
struct LookingCommand {
    std::vector<std::string> arguments;
    std::string said; // "DEVICE" stands for the device as named
};

const std::vector<LookingCommand> kLooking = {
    {{"windows"}, "no device at DEVICE"},
    {{"bus"}, "no device at DEVICE"},
    {{"power"}, "no device at DEVICE"},
    {{"codec", "dump"}, "no device at DEVICE"},
    {{"codec", "get", "0x10"}, "no device at DEVICE"},
    {{"codec", "fail"}, "no device at DEVICE"},
    {{"trace"}, "no device at DEVICE"},
    {{"trace", "--units"}, "no device at DEVICE"},
    {{"wait", "Zelto Equaliser", "--timeout", "0"},
     "no window titled \"Zelto Equaliser\" after 0 s: no device at DEVICE"},
    {{"controls", "Zelto Equaliser"}, "no window titled \"Zelto Equaliser\": no device at DEVICE"},
    {{"click", "Zelto Equaliser", "1002"},
     "no window titled \"Zelto Equaliser\": no device at DEVICE"},
    {{"screenshot", "shot.png"}, "no device at DEVICE"},
    {{"tap", "10", "10"}, "no device at DEVICE"},
    {{"reg", "get", "HKLM\\Software\\Orvane\\EQUALISER", "Freq2"}, "no device at DEVICE"},
    {{"reg", "list", "HKLM"}, "no device at DEVICE"},
    {{"reg", "export"}, "no device at DEVICE"},
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct Naming {
    const char* name;
    std::optional<std::string> handheldDir, stateHome; // nothing: unset
    std::string device;                                // the directory looked in
    std::string how;                                   // in the parentheses after it
};

TEST_F(DeviceFindingTest, WithNoDeviceTheLookingCommandsSayWhereTheyLookedAndMakeNothing) {
    const std::string state = (home_ / ".local/state/handheld").string();
    const std::vector<Naming> namings = {
        {"the default", std::nullopt, std::nullopt, state, "the default: HANDHELD_DIR is not set"},
        {"an empty HANDHELD_DIR", "", "", state, "the default: HANDHELD_DIR is empty"},
        {"the default under XDG_STATE_HOME", std::nullopt, (root_ / "state").string(),
         (root_ / "state/handheld").string(), "the default: HANDHELD_DIR is not set"},
        {"a relative XDG_STATE_HOME", std::nullopt, "state", state,
         "the default: HANDHELD_DIR is not set; XDG_STATE_HOME=state is relative, so ignored"},
        {"a HANDHELD_DIR that is missing", (root_ / "device").string(), std::nullopt,
         (root_ / "device").string(), "HANDHELD_DIR"},
        {"a HANDHELD_DIR below a missing folder", (root_ / "gone/device").string(), std::nullopt,
         (root_ / "gone/device").string(), "HANDHELD_DIR"},
    };
    for (const Naming& naming : namings) {
        SCOPED_TRACE(naming.name);
        Setting handheldDir("HANDHELD_DIR", naming.handheldDir);
        Setting stateHome("XDG_STATE_HOME", naming.stateHome);
        const std::string device = naming.device + " (" + naming.how + ")";
        const std::vector<std::string> before = Tree(root_);
        for (const LookingCommand& command : kLooking) {
            SCOPED_TRACE(handheld::testing::CommandLine("handheld", command.arguments));
            RunResult run = RunHandheld(command.arguments);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "handheld " + command.arguments[0] + ": " +
                                   Replaced(command.said, "DEVICE", device) + "\n");
            EXPECT_EQ(Tree(root_), before) << "a command that only looks made something";
        }
        // A window is surely gone from a device that is not there, but that
        // is most likely not the device meant.
        RunResult gone = RunHandheld({"wait", "Zelto Equaliser", "--gone", "--timeout", "0"});
        EXPECT_EQ(gone.exitCode, 0);
        EXPECT_EQ(gone.err, "handheld wait: no device at " + device + "\n");
        EXPECT_EQ(Tree(root_), before);
    }
}

TEST_F(DeviceFindingTest, ACommandThatChangesTheDeviceMakesItAndSaysSo) {
    const fs::path state = home_ / ".local/state/handheld";
    struct Case {
        std::vector<std::string> arguments;
        std::string command;
    } cases[] = {
        {{"codec", "set", "0x12", "7"}, "codec"},
        {{"codec", "reset"}, "codec"},
        {{"codec", "fail", "reads"}, "codec"},
        {{"bus", "off"}, "bus"},
        {{"trace", "clear"}, "trace"},
        {{"power", "suspend"}, "power"},
        {{"power", "notify", "resume", "0"}, "power"},
        {{"reg", "set", "HKLM\\Software\\Orvane\\EQUALISER", "Freq2", "dword", "75"}, "reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", c.arguments));
        Setting handheldDir("HANDHELD_DIR", std::nullopt);
        Setting stateHome("XDG_STATE_HOME", std::nullopt);
        RunResult made = RunHandheld(c.arguments);
        EXPECT_EQ(made.exitCode, 0);
        EXPECT_EQ(made.err, "handheld " + c.command + ": made a new device at " + state.string() +
                                " (the default: HANDHELD_DIR is not set)\n");
        struct stat status;
        ASSERT_EQ(stat(state.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        RunResult again = RunHandheld(c.arguments);
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_EQ(again.err, "") << "said only when it was made";
        fs::remove_all(home_ / ".local");
    }
    // What was changed is on the device the looking commands then find.
    Setting handheldDir("HANDHELD_DIR", (root_ / "device").string());
    ASSERT_EQ(RunHandheld({"codec", "set", "0x12", "7"}).exitCode, 0);
    RunResult get = RunHandheld({"codec", "get", "0x12"});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, "0x0007\n");
    EXPECT_EQ(get.err, "");
    EXPECT_EQ(Tree(cwd_), std::vector<std::string>{});
}

TEST_F(DeviceFindingTest, ARelativePathNamesNoDeviceAndNothingIsMadeWhereTheCommandRuns) {
    struct Case {
        const char* name;
        std::optional<std::string> handheldDir, home;
        std::string why;
    } cases[] = {
        {"HANDHELD_DIR", "device", home_.string(),
         "HANDHELD_DIR=device is a relative path; name the device by its absolute path, such "
         "as " +
             (cwd_ / "device").string()},
        {"HOME", std::nullopt, "home",
         "HOME=home is a relative path, which names no folder of its own; set HOME, or "
         "HANDHELD_DIR, to an absolute path"},
    };
    std::vector<std::vector<std::string>> commands;
    for (const LookingCommand& command : kLooking)
        commands.push_back(command.arguments);
    commands.push_back({"codec", "set", "0x12", "7"});
    commands.push_back({"bus", "off"});
    commands.push_back({"power", "resume"});
    const std::vector<std::string> before = Tree(root_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Setting handheldDir("HANDHELD_DIR", c.handheldDir);
        Setting home("HOME", c.home);
        Setting stateHome("XDG_STATE_HOME", std::nullopt);
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(handheld::testing::CommandLine("handheld", command));
            RunResult run = RunHandheld(command);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "handheld " + command[0] + ": " + c.why + "\n");
            EXPECT_EQ(Tree(root_), before);
        }
    }
}

TEST_F(DeviceFindingTest, AnEmptyDefaultDeviceIsNamedAsTheDefaultAndHasNoWindows) {
    Setting handheldDir("HANDHELD_DIR", std::nullopt);
    Setting stateHome("XDG_STATE_HOME", std::nullopt);
    const fs::path state = home_ / ".local/state/handheld";
    ASSERT_TRUE(fs::create_directories(state.parent_path()));
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    const std::string device = state.string() + " (the default: HANDHELD_DIR is not set)";
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string err;
    } cases[] = {
        {{"windows"}, 0, "handheld windows: the device " + device + " has no windows\n"},
        {{"wait", "Zelto Equaliser", "--timeout", "0.05"},
         1,
         "handheld wait: no window titled \"Zelto Equaliser\" after 0.05 s on the device " +
             device + ", which has no windows\n"},
        {{"wait", "Zelto Equaliser", "--gone", "--timeout", "0"}, 0, ""},
        {{"controls", "Say \"hi\""},
         1,
         "handheld controls: no window titled \"Say \\\"hi\\\"\" on the device " + device +
             ", which has no windows\n"},
        {{"screenshot", "shot.png"},
         1,
         "handheld screenshot: no window is on the screen of the device " + device + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", c.arguments));
        RunResult run = RunHandheld(c.arguments);
        EXPECT_EQ(run.exitCode, c.exit);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(Tree(state), std::vector<std::string>{}) << "looking for windows made nothing";
}

} // namespace
