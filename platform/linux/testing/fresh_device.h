// A fresh simulated handheld for one test or one measurement: a new, empty
// device directory that HANDHELD_DIR points at while it lives, removed
// afterwards, headless, with a cache folder of its own (XDG_CACHE_HOME) so
// that no test sees what another, or the user's own programs, remembered of
// the machine -- or, for a benchmark, the user's own, so that the machine's
// font is measured once and not at every start. GoogleTest's fixture form is
// in fresh_device_test.h.
#pragma once

#include <filesystem>

namespace handheld::testing {

class FreshDevice {
  public:
    enum class Cache { OwnFolder, TheUsers };
    explicit FreshDevice(Cache cache = Cache::OwnFolder);
    ~FreshDevice();
    FreshDevice(const FreshDevice&) = delete;
    FreshDevice& operator=(const FreshDevice&) = delete;

    const std::filesystem::path& Directory() const { return directory_; }
    // XDG_CACHE_HOME's handheld folder, where the dialog font is remembered.
    std::filesystem::path CacheFolder() const { return directory_ / "cache" / "handheld"; }

  private:
    bool ownCache_;
    std::filesystem::path directory_;
};

} // namespace handheld::testing
