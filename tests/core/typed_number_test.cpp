#include "core/typed_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::q;

// Whatever digits the keyboard gives, a whole-number field reads the same
// number, and its Western form is what gets stored.
TEST(TypedNumberTest, WholeNumbersInAnyOfTheThreeDigitSystems) {
    struct Case {
        const char* typed;
        std::optional<qint64> value;
        const char* western;
    };
    const Case cases[] = {
        {"14", 14, "14"},
        {"١٤", 14, "14"},       // Arabic-Indic
        {"۱۴", 14, "14"},       // Eastern Arabic-Indic
        {"١4", 14, "14"},       // mixed, as a keyboard switched halfway gives
        {" ٣٦٥ ", 365, "365"},  // trimmed
        {"٠١٤", 14, "014"},     // the leading zero kept in the stored form
        {"0", 0, "0"},
        {"-١", -1, "-1"},  // a sign is read; the caller holds the range
        {"+7", 7, "+7"},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), "9223372036854775807"},
        {"9223372036854775808", std::nullopt, "9223372036854775808"},  // overflow
        {"", std::nullopt, ""},
        {"-", std::nullopt, "-"},
        {"١٫٥", std::nullopt, "1\u066B5"},  // a fraction is no whole number
        {"1.5", std::nullopt, "1.5"},
        {"1e3", std::nullopt, "1e3"},
        {"١ ٤", std::nullopt, "1 4"},
        {"none", std::nullopt, "none"},
        {"٣ أيام", std::nullopt, "3 أيام"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(TypedNumber::whole(q(c.typed)), c.value);
        EXPECT_EQ(TypedNumber::western(q(c.typed)), q(c.western));
    }
}

}  // namespace
}  // namespace fenmor
