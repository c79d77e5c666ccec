// The accepted differences take out exactly what they name: each on a step
// that shows it, and none on a step that shows something else, however
// like it, so that the comparison still sees it.
#include "tools/wine-compare/accepted_differences.h"
#include "tools/wine-compare/record_comparison.h"

#include <gtest/gtest.h>

namespace {

using namespace handheld::comparison;
using handheld::wine_compare::Compare;

const char kGain[] = "ext 0x07 band2-gain -> 2000 gain=+1.00 (main thread)";
const char kOther[] = "ext 0x07 band2-gain -> 2147 gain=+1.04 (main thread)";

Step Parsed(const char* line) {
    return *ParseStep(line);
}

Record WithUnits(std::vector<std::string> units) {
    Record record;
    record.units = std::move(units);
    return record;
}

struct Case {
    const char* what;
    Step step;
    std::vector<std::string> handheld, wine;
    bool accepted;
};

TEST(AcceptedDifferencesTest, AnUnmovedKeysCodeIsTakenOutOfTheHandheldsMoveKeysOnly) {
    const Case cases[] = {
        {"right at the end", Parsed("key right"), {kGain, kGain}, {kGain}, true},
        {"home at the start", Parsed("key home"), {kGain, kGain}, {kGain}, true},
        {"a key that moved the thumb", Parsed("key pageup"), {kOther, kGain}, {kGain}, false},
        {"a tab", Parsed("key tab"), {kGain, kGain}, {kGain}, false},
        {"Wine wrote another value", Parsed("key end"), {kGain, kGain}, {kOther}, false},
        {"a drag", Parsed("slide 1005 100"), {kGain, kGain}, {kGain}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record handheld = WithUnits(c.handheld), wine = WithUnits(c.wine);
        handheld::wine_compare::Comparison comparison = Compare(c.step, handheld, wine);
        EXPECT_EQ(!comparison.accepted.empty(), c.accepted);
        EXPECT_EQ(comparison.differing.empty(), c.accepted);
    }
}

} // namespace
