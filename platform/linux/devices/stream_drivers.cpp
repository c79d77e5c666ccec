// The device manager's table of drivers. A new stream device is one more row.
#include "devices/i2c_bus_driver.h"
#include "devices/stream_driver.h"

#include <cwctype>

namespace handheld::devices {

namespace {

const StreamDriver kDrivers[] = {
    {L"I2C0:", OpenI2cBus},
};

wchar_t FoldAscii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c;
}

bool SameName(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
    return *a == *b;
}

} // namespace

const StreamDriver* FindStreamDriver(const wchar_t* fileName) {
    for (const StreamDriver& driver : kDrivers)
        if (SameName(driver.name, fileName))
            return &driver;
    return nullptr;
}

} // namespace handheld::devices
