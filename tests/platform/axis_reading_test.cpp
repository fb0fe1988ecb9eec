/*
 * Checks the conversion of a signed axis value to a reading from 0 to 65535. A table pins the
 * ends, the centre and the clamping, and a sweep then checks order, step size and symmetry at the
 * values between.
 */
#include "platform/linux_joystick.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

namespace {

struct AxisCase {
    const char* name;
    std::int32_t axis;
    std::uint16_t reading;
};

class AxisReadingTest : public testing::TestWithParam<AxisCase> {};

TEST_P(AxisReadingTest, Maps) {
    EXPECT_EQ(light::axisToReading(GetParam().axis), GetParam().reading);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AxisReadingTest,
    testing::Values(AxisCase{"below_range_clamps", -32768, 0},
                    AxisCase{"far_below_clamps", -100000, 0}, AxisCase{"low_end", -32767, 0},
                    AxisCase{"just_below_centre", -1, 32766}, AxisCase{"centre", 0, 32768},
                    AxisCase{"just_above_centre", 1, 32769}, AxisCase{"high_end", 32767, 65535},
                    AxisCase{"far_above_clamps", 100000, 65535}),
    support::caseName);

TEST(AxisReading, MonotonicAndSymmetricOverTheWholeRange) {
    // -32768 clamps to the same reading as -32767, so the first pass of the loop must find a
    // difference of 0.
    std::uint16_t previous = light::axisToReading(-32768);
    for (std::int32_t axis = -32767; axis <= 32767; ++axis) {
        const std::uint16_t reading = light::axisToReading(axis);
        ASSERT_GE(reading, previous) << "axis " << axis;
        // Each step of the axis moves the reading by one or two.
        ASSERT_LE(reading - previous, axis == -32767 ? 0 : 2) << "axis " << axis;
        // Zero is its own mirror and would give 32768 + 32768 = 65536; -1 and 1 give 32766 + 32769
        // = 65535.
        if (axis != 0) {
            ASSERT_EQ(reading + light::axisToReading(-axis), 65535) << "axis " << axis;
        }
        previous = reading;
    }
}

} // namespace
