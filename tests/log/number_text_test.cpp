/*
 * Runs leadingInt over a table of texts, one named test per row: leading blanks and a sign are
 * accepted, reading stops at the first character that is no digit, and text without a leading
 * number gives 0.
 */
#include "log/number_text.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Case {
    const char* name;
    // A std::string rather than a pointer, so that a text can hold a NUL in its middle.
    std::string text;
    std::int32_t expected;
};

class LeadingInt : public testing::TestWithParam<Case> {};

TEST_P(LeadingInt, ReadsTheLeadingNumber) {
    EXPECT_EQ(light::leadingInt(GetParam().text), GetParam().expected) << GetParam().text;
}

// Numbers out of range stop at the nearest limit: 2147483648 gives INT32_MAX. A non-breaking space
// does not count as a blank, so the 5 after it is not reached.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingInt,
    testing::Values(
        Case{"plain", "75", 75}, Case{"above_limit", "150", 150}, Case{"negative", "-5", -5},
        Case{"empty", "", 0}, Case{"blanks", "   ", 0}, Case{"letters", "abc", 0},
        Case{"digits_then_letters", "42abc", 42}, Case{"blanks_and_plus", "  +7", 7},
        Case{"sign_then_blank", "- 5", 0}, Case{"sign_alone", "-", 0}, Case{"zero", "0", 0},
        Case{"leading_zeros", "007", 7}, Case{"decimal_point", "3.9", 3},
        Case{"tabs_newlines", "\t\n\v\f\r 12", 12}, Case{"trailing_blank", "8 9", 8},
        Case{"huge", "99999999999", INT32_MAX}, Case{"huge_negative", "-99999999999", INT32_MIN},
        Case{"very_long", std::string(400, '9'), INT32_MAX}, Case{"max", "2147483647", INT32_MAX},
        Case{"max_plus_one", "2147483648", INT32_MAX}, Case{"min", "-2147483648", INT32_MIN},
        Case{"min_minus_one", "-2147483649", INT32_MIN}, Case{"non_ascii_first", "ä5", 0},
        Case{"non_ascii_after", "5ä", 5}, Case{"non_breaking_space", "\u00A05", 0},
        Case{"embedded_nul", std::string{'4', '\0', '2'}, 4}),
    support::caseName);

} // namespace
