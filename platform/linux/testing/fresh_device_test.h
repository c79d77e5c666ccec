// A fresh device for each test of a suite (fresh_device.h), as a
// GoogleTest fixture.
#pragma once

#include "testing/fresh_device.h"

#include <gtest/gtest.h>

namespace handheld::testing {

// Fixture form: each test of a suite gets its own device.
class FreshDeviceTest : public ::testing::Test {
  protected:
    FreshDevice device_;
};

} // namespace handheld::testing
