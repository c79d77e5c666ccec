// The numbers test runs take from their environment: what is taken, and
// what stops the run with the reason.
#include "testing/environment_number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using handheld::testing::EnvironmentNumber;

const char kName[] = "HANDHELD_TEST_NUMBER";

// One value of the variable and the outcome expected of it.
struct Case {
    const char* value;                  // null: unset
    std::optional<std::uint64_t> taken; // nothing: refused
};

// Each is read with a default of 42 and a range of 1 to 1000, both ends included. Hexadecimal
// counts too: 0x1f is 16 + 15 = 31. 1e3 is refused although it would lie in the range, since only
// plain digits pass.
const Case kCases[] = {
    {nullptr, 42},
    {"", 42},
    {"7", 7},
    {"0x1f", 31},
    {"0X1F", 31},
    {"1", 1},
    {"1000", 1000},
    {"0", std::nullopt},    // below the least
    {"1001", std::nullopt}, // above the most
    {"abc", std::nullopt},
    {"-5", std::nullopt},
    {"+5", std::nullopt},
    {"1e3", std::nullopt},
    {" 7", std::nullopt},
    {"7 ", std::nullopt},
    {"0x", std::nullopt},
    {"0x1g", std::nullopt},
    {"99999999999999999999999", std::nullopt}, // beyond 64 bits
};

TEST(EnvironmentNumberTest, TakesWholeNumbersInRangeAndRefusesTheRestNamingThem) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value ? std::string("'") + c.value + "'" : "unset");
        if (c.value)
            setenv(kName, c.value, 1);
        else
            unsetenv(kName);
        if (c.taken) {
            EXPECT_EQ(EnvironmentNumber(kName, 42, 1, 1000), *c.taken);
            continue;
        }
        try {
            EnvironmentNumber(kName, 42, 1, 1000);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& error) {
            // c.value is not null here: the unset case expects the default, so it never reaches
            // this branch.
            EXPECT_EQ(std::string(error.what()), std::string(kName) + " is '" + c.value +
                                                     "'; it must be a whole number from 1 to 1000");
        }
    }
    // The environment belongs to the whole process, so the last case's value must not stay behind
    // for later tests.
    unsetenv(kName);
}

} // namespace
