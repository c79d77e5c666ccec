// The real equaliser's registry file: replaced once as the panel ends, and
// on a handheld whose registry is in trouble: a FIFO in place of
// registry.reg, a disk that fills up while the panel runs, a file-size limit,
// and a registry far larger than the panel's own. The panel opens and ends
// as always, says once what went wrong (and then ends with status 1: its
// settings are lost), and the file is left as the trouble allows.
#include "app/tests/panel_fixture.h"
#include "testing/small_disk.h"
#include "testing/unix_client.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace handheld::system_tests;
using handheld::testing::SmallDisk;

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RegistryFaultsTest : public ControlPanelTest {
  protected:
    // Starts the panel with what it prints on stderr kept.
    void StartCaptured(int seconds = 10) {
        panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                     BackgroundProgram::Output::Captured);
        ProgramRun wait = handheld::testing::RunProgram(
            HANDHELD_COMMAND, {"wait", kTitle, "--timeout", std::to_string(seconds)},
            std::chrono::seconds(seconds + 10));
        ASSERT_EQ(wait.exitCode, 0) << "the panel did not open";
    }

    // Exit, as the user ends the panel; what it printed.
    ProgramRun Exit(int seconds = 10) {
        ProgramRun softKey = Handheld({"softkey", kTitle, "right"});
        EXPECT_EQ(softKey.exitCode, 0) << softKey.err;
        return panel_->Finish(std::chrono::seconds(seconds));
    }
};

// The names that files are renamed to in a folder while this lives. The
// names they had are watched too, though not given, since inotify would
// take two renames to one name in a row for one.
class RenamesInto {
  public:
    explicit RenamesInto(const std::filesystem::path& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ =
            fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO) >= 0;
    }
    ~RenamesInto() {
        if (fd_ >= 0)
            close(fd_);
    }
    RenamesInto(const RenamesInto&) = delete;
    RenamesInto& operator=(const RenamesInto&) = delete;

    bool Watching() const { return watching_; }

    Lines Names() {
        Lines names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t count; (count = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + count;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0)
                    names.push_back(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int fd_;
    bool watching_ = false;
};

TEST_F(RegistryFaultsTest, ExitReplacesTheRegistryFileOnce) {
    // The first exit creates the settings' key, the second finds it.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        StartCaptured();
        if (run == 1)
            Do({"click", kTitle, "1002"}); // enabled, so that the sliders move
        Do({"slide", kTitle, "1005", run == 1 ? "75" : "25"});
        RenamesInto renames(device_.Directory());
        ASSERT_TRUE(renames.Watching());
        ProgramRun ended = Exit();
        ASSERT_EQ(ended.exitCode, 0);
        EXPECT_EQ(ended.err, "");
        Lines registry;
        for (const std::string& name : renames.Names())
            if (name.rfind("registry.", 0) == 0)
                registry.push_back(name);
        EXPECT_EQ(registry, Lines{"registry.reg"});
        EXPECT_NE(
            RegistryText().find(run == 1 ? "\"Freq2\"=dword:0000004b" : "\"Freq2\"=dword:00000019"),
            std::string::npos)
            << RegistryText();
    }
}

TEST_F(RegistryFaultsTest, AFifoInPlaceOfTheRegistryIsNeitherWaitedOnNorWritten) {
    ASSERT_EQ(mkfifo(Registry().c_str(), 0600), 0);
    StartCaptured();
    EXPECT_EQ(Control(1002), "1002 button enabled shown unchecked focused \"Enable equaliser\"");
    Do({"click", kTitle, "1002"});
    ProgramRun run = Exit();
    EXPECT_EQ(run.exitCode, 1); // its settings are not saved
    Lines said = SplitLines(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_NE(said[0].find(Registry().string() + " is a FIFO"), std::string::npos) << said[0];
    struct stat status;
    ASSERT_EQ(lstat(Registry().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(RegistryFaultsTest, ExitOnAFullDiskKeepsTheSettingsSavedBeforeAndSaysSoOnce) {
    SmallDisk disk(4 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    setenv("HANDHELD_DIR", disk.Root().c_str(), 1);
    std::filesystem::path registry = disk.Root() / "registry.reg";
    StartCaptured();
    Do({"click", kTitle, "1002"});
    ASSERT_EQ(Exit().exitCode, 0);
    const std::string saved = ReadFile(registry);
    ASSERT_NE(saved.find("\"Enabled\"=dword:00000001"), std::string::npos) << saved;

    StartCaptured();
    ASSERT_TRUE(disk.Fill());
    Do({"slide", kTitle, "1005", "75"});
    ProgramRun run = Exit();
    EXPECT_EQ(run.exitCode, 1); // its last save failed
    Lines said = SplitLines(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err; // the seven values' saves say it once
    EXPECT_NE(said[0].find("cannot save the registry to " + registry.string()), std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
    EXPECT_EQ(ReadFile(registry), saved);
}

// A file-size limit below the registry's size fails the save as a full
// disk does: said, the old file kept, no copy left, and the panel ends with
// a status that says its settings are lost, rather than being killed half-way.
TEST_F(RegistryFaultsTest, ExitBeyondAFileSizeLimitKeepsTheFileAndSaysSo) {
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"Blob\"=hex:";
    for (int n = 0; n < 1000000; ++n)
        text += n ? ",ab" : "ab"; // three bytes of text each: a 3 MB file
    text += "\n\n";
    std::ofstream(Registry(), std::ios::binary) << text;
    StartCaptured(60);
    Do({"click", kTitle, "1002"});
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 2u << 20;
    ASSERT_EQ(prlimit(panel_->Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
    ProgramRun run = Exit(60);
    EXPECT_EQ(run.exitCode, 1);
    Lines said = SplitLines(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_NE(said[0].find("cannot save the registry to " + Registry().string()), std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find("File too large"), std::string::npos) << said[0];
    EXPECT_TRUE(ReadFile(Registry()) == text) << "the registry file changed";
    for (const auto& entry : std::filesystem::directory_iterator(device_.Directory()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
}

// Clients holding connections to the panel's windows do not leave it
// without descriptors for its own save: Exit under a low descriptor limit,
// with more connections held than the limit allows, each of them sending a
// request a byte at a time so that none falls silent, still saves.
TEST_F(RegistryFaultsTest, ConnectionsHeldToItsWindowsLeaveItDescriptorsToSaveWith) {
    StartCaptured();
    Do({"click", kTitle, "1002"});
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 74;
    ASSERT_EQ(prlimit(panel_->Pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);
    std::filesystem::path socket =
        device_.Directory() / "windows" / (std::to_string(panel_->Pid()) + ".sock");
    std::vector<int> held;
    const std::uint32_t announced = 1000; // a request's length, then its bytes one by one
    for (int n = 0; n < 80; ++n) {
        int fd = handheld::testing::ConnectUnix(socket, SOCK_STREAM);
        if (fd >= 0 && send(fd, &announced, sizeof announced, MSG_NOSIGNAL) > 0)
            held.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            for (int fd : held)
                send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // taken by the server
    ProgramRun run = Exit();
    done = true;
    trickle.join();
    for (int fd : held)
        close(fd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(RegistryText().find("\"Enabled\"=dword:00000001"), std::string::npos) << run.err;
}

// A descriptor limit so low that no client can be taken without eating into
// what the panel keeps for its own files: the panel does not answer, says
// why once however many clients it turns away, and answers again once the
// limit is raised.
TEST_F(RegistryFaultsTest, ALimitThatLeavesNoDescriptorsForClientsIsSaidOnce) {
    StartCaptured();
    rlimit before;
    ASSERT_EQ(prlimit(panel_->Pid(), RLIMIT_NOFILE, nullptr, &before), 0);
    rlimit low = before;
    low.rlim_cur = 20;
    ASSERT_EQ(prlimit(panel_->Pid(), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);
    // The client waits in the backlog, turned away again at every try the
    // server makes while it waits: one is many refusals.
    ProgramRun unanswered = Handheld({"windows"});
    EXPECT_EQ(unanswered.exitCode, 1);
    EXPECT_NE(unanswered.err.find("does not answer"), std::string::npos) << unanswered.err;
    ASSERT_EQ(prlimit(panel_->Pid(), RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);
    Do({"click", kTitle, "1002"});
    ProgramRun run = Exit();
    EXPECT_EQ(run.exitCode, 0);
    Lines said = SplitLines(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_EQ(said[0], "equaliser: the window server takes no requests: taking one would leave "
                       "the program fewer than 16 of its 20 descriptors (ulimit -n); they wait "
                       "until some are free");
    EXPECT_NE(RegistryText().find("\"Enabled\"=dword:00000001"), std::string::npos);
}

TEST_F(RegistryFaultsTest, ARegistryOfTwentyThousandKeysOpensAndSavesAsASmallOneDoes) {
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n"
                       "\"Enabled\"=dword:00000001\n\n";
    const int keys = 20000;
    for (int n = 0; n < keys; ++n)
        text += "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Key" + std::to_string(n) + "]\n\n";
    std::ofstream(Registry(), std::ios::binary) << text;

    // A minute is ample even for the sanitizer builds; loading and saving
    // in time beyond the file's size, this took more than that.
    StartCaptured(60);
    EXPECT_EQ(Control(1002), "1002 button enabled shown checked \"Enable equaliser\"");
    Do({"slide", kTitle, "1005", "75"});
    ProgramRun run = Exit(60);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::string saved = RegistryText();
    EXPECT_NE(saved.find("\"Freq2\"=dword:0000004b"), std::string::npos);
    size_t kept = 0;
    for (size_t at = 0;
         (at = saved.find("[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Key", at)) != std::string::npos;
         ++at)
        ++kept;
    EXPECT_EQ(kept, static_cast<size_t>(keys));
}

} // namespace
