// openmetrics' walks: their number follows the points to hold, never the
// number of sensors.
#include "tool/series_batches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes the batches as half-open ranges, so that one string checks their number, bounds and
// order: sensor 0 alone and then sensors 1 to 3 give [0,1)[1,4).
std::string shown(const std::vector<light::tool::SeriesBatch>& batches) {
    std::string text;
    for (const auto& b : batches) {
        text += '[';
        text += std::to_string(b.first);
        text += ',';
        text += std::to_string(b.end);
        text += ')';
    }
    return text;
}

TEST(SeriesBatches, HoldWhatFitsAndStreamTheFirst) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> counts;
        std::vector<bool> rising;
        // The samples a batch may hold in memory, not counting its first series where that one is
        // rising.
        std::uint64_t maxHeld;
        const char* batches;
    };
    const std::vector<bool> allRising(256, true), noneRising(256, false);
    // With 256 series of 10 samples and none rising, 2560 just fits; at 2559 the last series needs
    // a second walk. In the case [0,1)[1,4), 5 + 100 is over 10, so a batch starts at sensor 1,
    // whose 100 stream while 5 + 5 are held.
    const Case cases[] = {
        {"every channel byte, few samples each: one walk", std::vector<std::uint64_t>(256, 10),
         allRising, 10000, "[0,256)"},
        {"none rising, still one walk", std::vector<std::uint64_t>(256, 10), noneRising, 2560,
         "[0,256)"},
        {"one more than fits: two", std::vector<std::uint64_t>(256, 10), noneRising, 2559,
         "[0,255)[255,256)"},
        {"the first streams, held nothing", {100, 5, 5}, {true, false, false}, 10, "[0,3)"},
        {"a large series held alone", {5, 100, 5}, {false, false, false}, 10, "[0,1)[1,2)[2,3)"},
        {"a large rising series streams beside others",
         {5, 100, 5, 5},
         {false, true, false, false},
         10,
         "[0,1)[1,4)"},
        {"sensors with no samples left out",
         {0, 7, 0, 0, 3},
         {true, true, true, true, true},
         1,
         "[1,2)[4,5)"},
        {"nothing listed", {0, 0}, {true, true}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> rising = c.rising;
        // Keeps one flag for each count, whatever length a case gives.
        rising.resize(c.counts.size(), true);
        EXPECT_EQ(shown(light::tool::seriesBatches(c.counts, rising, c.maxHeld)), c.batches);
    }
}

} // namespace
