// A fresh simulated handheld for one test: a new, empty device directory that
// HANDHELD_DIR points at for the test's duration, removed afterwards, with a
// cache folder of its own (XDG_CACHE_HOME) so that no test sees what another,
// or the user's own programs, remembered of the machine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace handheld::testing {

class FreshDevice {
  public:
    FreshDevice();
    ~FreshDevice();
    FreshDevice(const FreshDevice&) = delete;
    FreshDevice& operator=(const FreshDevice&) = delete;

    const std::filesystem::path& Directory() const { return directory_; }
    // XDG_CACHE_HOME's handheld folder, where the dialog font is remembered.
    std::filesystem::path CacheFolder() const { return directory_ / "cache" / "handheld"; }

  private:
    std::filesystem::path directory_;
};

// Fixture form: each test of a suite gets its own device.
class FreshDeviceTest : public ::testing::Test {
  protected:
    FreshDevice device_;
};

} // namespace handheld::testing
