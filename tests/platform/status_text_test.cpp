/*
 * Checks light::statusText, which turns a numeric port status into Finnish text, with one
 * parameterized test per table row comparing the whole string.
 */
#include "platform/joystick.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

namespace {

struct StatusCase {
    const char* name;
    unsigned code;
    const char* text;
};

class StatusTextTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, TextForCode) {
    EXPECT_EQ(light::statusText(GetParam().code), GetParam().text);
}

// Codes 11 and 165 share one text. A code without its own, such as 2, is printed as an unsigned
// number with a line break after it.
INSTANTIATE_TEST_SUITE_P(
    Codes, StatusTextTest,
    testing::Values(StatusCase{"working", 0, "Portti toimii"},
                    StatusCase{"no_driver", 6, "Ajuri puuttuu"},
                    StatusCase{"invalid_parameter", 11, "Tarkista joystickin asetukset"},
                    StatusCase{"bad_parameters", 165, "Tarkista joystickin asetukset"},
                    StatusCase{"unplugged", 167, "Joystick ei ole kytketty"},
                    StatusCase{"other_code", 2, "Tuntematon vika: 2\n"},
                    StatusCase{"largest_code", 4294967295u, "Tuntematon vika: 4294967295\n"}),
    support::caseName);

} // namespace
