// A device file: the kernel object behind a handle that CreateFileW returned
// for a stream device. CloseHandle (in the kernel) removes the handle; the
// driver's instance goes when the last call still running on it returns.
#pragma once

#include "devices/stream_driver.h"
#include "kernel/kernel_object.h"

#include <memory>

namespace handheld::devices {

class DeviceFile : public kernel::KernelObject {
  public:
    const char* Kind() const override { return "a device file"; }
    explicit DeviceFile(std::unique_ptr<StreamContext> context) : context_(std::move(context)) {}
    StreamContext& Context() { return *context_; }

  private:
    std::unique_ptr<StreamContext> context_;
};

} // namespace handheld::devices
