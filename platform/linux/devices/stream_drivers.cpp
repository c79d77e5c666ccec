// The device manager's table of drivers. A new stream device is one more row.
#include "devices/i2c_bus_driver.h"
#include "devices/stream_driver.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <vector>

namespace handheld::devices {

namespace {

const StreamDriver kDrivers[] = {
    {L"I2C0:", OpenI2cBus},
};

// Folds only a to z, whatever the locale, so L'c' and L'C' compare equal while an accented letter
// must match exactly.
wchar_t FoldAscii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c;
}

// The loop ends where the shorter name ends; the last comparison then holds only if both ended, so
// "I2C0" does not match "I2C0:".
bool SameName(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
    return *a == *b;
}

std::mutex overridesLock;
// Pointers into living StreamDriverOverride objects, not owned; read and changed only under
// overridesLock.
std::vector<const StreamDriver*> overrides; // the latest first

} // namespace

StreamDriverOverride::StreamDriverOverride(StreamDriver replacement) : replacement_(replacement) {
    std::lock_guard<std::mutex> guard(overridesLock);
    // Insertion at the front lets the newest override of a name win.
    overrides.insert(overrides.begin(), &replacement_);
}

StreamDriverOverride::~StreamDriverOverride() {
    std::lock_guard<std::mutex> guard(overridesLock);
    // Removal goes by address, so overrides may end in any order.
    overrides.erase(std::remove(overrides.begin(), overrides.end(), &replacement_),
                    overrides.end());
}

const StreamDriver* FindStreamDriver(const wchar_t* fileName) {
    {
        std::lock_guard<std::mutex> guard(overridesLock);
        for (const StreamDriver* driver : overrides)
            if (SameName(driver->name, fileName))
                return driver;
    }
    for (const StreamDriver& driver : kDrivers)
        if (SameName(driver.name, fileName))
            return &driver;
    return nullptr;
}

} // namespace handheld::devices
