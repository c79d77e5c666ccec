// The README's walks: the command blocks of "A short walk", "The handheld"
// and "Seeing the handheld", taken from the README itself and run in order,
// each in a shell that stops at its first failing command, on a device that
// is not there yet, headless, as a new user would type them from the
// project's folder. A README whose walk no longer runs fails here.
#include "testing/fresh_device_test.h"
#include "testing/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The ```sh blocks of the sections headed by one of `headings` (their
// subsections included), in the order the file has them.
std::vector<std::string> WalkBlocks(const std::string& readme,
                                    const std::vector<std::string>& headings) {
    std::istringstream lines(readme);
    std::vector<std::string> blocks;
    bool inWalk = false, inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inBlock && line.rfind("## ", 0) == 0)
            inWalk = std::find(headings.begin(), headings.end(), line) != headings.end();
        else if (inWalk && !inBlock && line == "```sh")
            inBlock = true, blocks.emplace_back();
        else if (inBlock && line == "```")
            inBlock = false;
        else if (inBlock)
            blocks.back() += line + "\n";
    }
    return blocks;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class ReadmeWalkTest : public handheld::testing::FreshDeviceTest {
  protected:
    void TearDown() override {
        // A program the walk left running ends with the test, on either
        // device: a block's export does not reach the blocks after it, which
        // run on the test's own.
        std::error_code ignored;
        for (const fs::path& device : {walkDevice_, device_.Directory()})
            for (const auto& entry : fs::directory_iterator(device / "windows", ignored))
                kill(std::stoi(entry.path().stem().string()), SIGKILL);
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_ = device_.Directory().string() + "-project";
    // Not made yet, as the device a new user names is not.
    fs::path walkDevice_ = device_.Directory() / "my-handheld";
};

TEST_F(ReadmeWalkTest, TheCommandBlocksRunInOrderOnAFreshDevice) {
    std::ifstream file(fs::path(PROJECT_SOURCE_DIR) / "README.md");
    std::stringstream readme;
    readme << file.rdbuf();
    std::vector<std::string> blocks =
        WalkBlocks(readme.str(), {"## A short walk", "## The handheld", "## Seeing the handheld"});
    ASSERT_GE(blocks.size(), 5u) << "the walk's blocks were not found";

    // The project's folder as the walk sees it: its build (this test's own,
    // sanitized or not) and scripts, and room for what the walk writes.
    ASSERT_TRUE(fs::create_directory(folder_));
    fs::create_directory_symlink(BUILD_DIR, folder_ / "build");
    fs::create_directory_symlink(fs::path(PROJECT_SOURCE_DIR) / "scripts", folder_ / "scripts");
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        std::string script = "cd '" + folder_.string() + "'\n" +
                             Replaced(blocks[n], "/tmp/my-handheld", walkDevice_.string());
        handheld::testing::ProgramRun run = handheld::testing::RunProgram(
            "/bin/bash", {"-euo", "pipefail", "-c", script}, std::chrono::seconds(60));
        ASSERT_EQ(run.exitCode, 0) << "block " << n + 1 << " of the walk failed:\n"
                                   << blocks[n] << "\nit said:\n"
                                   << run.out << run.err;
    }
    EXPECT_TRUE(fs::exists(folder_ / "panel.png"));
}

} // namespace
