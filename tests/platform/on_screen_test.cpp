// Where a window goes to lie inside the screen's available area: moved the
// least it must be, never resized.
#include "platform/on_screen.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

namespace {

struct Placement {
    const char* name;
    QRect frame;
    QPoint expected;
};

class PositionInsideTest : public ::testing::TestWithParam<Placement> {};

// The available area of a 1280 x 800 screen at scale 2, below a 24-pixel
// panel: 640 x 388 at 0, 12.
const QRect kAvailable(0, 12, 640, 388);

TEST_P(PositionInsideTest, MovesTheLeastItMust) {
    EXPECT_EQ(light::positionInside(GetParam().frame, kAvailable), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionInsideTest,
    ::testing::Values(
        Placement{"fits_stays", QRect(192, 108, 177, 173), QPoint(192, 108)},
        Placement{"just_fits_at_the_corner", QRect(463, 227, 177, 173), QPoint(463, 227)},
        Placement{"right_part_off_moves_left", QRect(500, 108, 177, 173), QPoint(463, 108)},
        Placement{"below_the_bottom_moves_up", QRect(192, 300, 177, 173), QPoint(192, 227)},
        Placement{"under_the_panel_moves_down", QRect(192, 0, 177, 173), QPoint(192, 12)},
        Placement{"left_of_the_screen_moves_right", QRect(-50, 108, 177, 173), QPoint(0, 108)},
        Placement{"wider_than_the_screen_keeps_its_left_edge_on_it", QRect(216, 132, 700, 348),
                  QPoint(0, 52)},
        Placement{"larger_than_the_screen_goes_to_its_corner", QRect(216, 132, 800, 500),
                  QPoint(0, 12)}),
    support::caseName);

} // namespace
