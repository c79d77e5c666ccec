// The stream drivers of the device manager: each device name that CreateFileW
// knows ("I2C0:") names a driver that opens an instance of its device, and the
// instance answers DeviceIoControl until its handle is closed.
#pragma once

#include <windows.h>

#include <memory>

namespace handheld::devices {

// One open instance of a device (a stream driver's open context). It is
// released when its handle has been closed and no call on it is still running.
class StreamContext {
  public:
    virtual ~StreamContext() = default;
    // DeviceIoControl on the handle, with the platform's result and last error.
    virtual BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* bytesReturned) = 0;
};

struct StreamDriver {
    const wchar_t* name; // the device's name with its colon, e.g. L"I2C0:"
    // Null, with the last error set, when the device cannot be opened now.
    std::unique_ptr<StreamContext> (*open)(DWORD desiredAccess, DWORD shareMode);
};

// The driver whose name equals `fileName` ignoring ASCII case, or null.
const StreamDriver* FindStreamDriver(const wchar_t* fileName);

// Puts another driver in the place of a device name while it lives, for
// devices opened meanwhile: tests give the program a device that misbehaves.
class StreamDriverOverride {
  public:
    explicit StreamDriverOverride(StreamDriver replacement);
    ~StreamDriverOverride();
    StreamDriverOverride(const StreamDriverOverride&) = delete;
    StreamDriverOverride& operator=(const StreamDriverOverride&) = delete;

  private:
    StreamDriver replacement_;
};

} // namespace handheld::devices
