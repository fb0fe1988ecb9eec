/*
 * Encodes day headers and samples, compares the result byte for byte, then decodes the same bytes
 * and expects the value it began with. The first byte is the tag, so the decoders get a pointer
 * one past it.
 */
#include "log/record.h"

#include "support/log_fixture.h"

#include <gtest/gtest.h>

using namespace light;

TEST(Record, DayHeaderBytesAreTagYearDayMonth) {
    const DateStamp third_of_june{.year = 2024, .day = 3, .month = 6};
    const DayHeaderBytes bytes = encodeDayHeader(third_of_june);
    // 2024 is 0x07E8, stored low byte first in four bytes; the day comes before the month.
    EXPECT_EQ(bytes, (DayHeaderBytes{0x64, 0xE8, 0x07, 0x00, 0x00, 0x03, 0x06}));
    EXPECT_EQ(decodeDateBody(bytes.data() + 1), third_of_june);
}

TEST(Record, YearIsSignedLittleEndian) {
    const DateStamp odd{.year = -2, .day = 31, .month = 12};
    const DayHeaderBytes bytes = encodeDayHeader(odd);
    EXPECT_EQ(bytes, (DayHeaderBytes{0x64, 0xFE, 0xFF, 0xFF, 0xFF, 31, 12}));
    EXPECT_EQ(decodeDateBody(bytes.data() + 1), odd);
}

TEST(Record, SampleBytesOfTheWorkedExample) {
    // Channel 2 at 21:47:48,50, average 300, reading 900.
    const Sample sample{.channel = 2,
                        .time = TimeStamp{.minute = 47, .hour = 21, .hundredths = 50, .second = 48},
                        .average = 300,
                        .value = 900};
    const SampleBytes bytes = encodeSample(sample);
    // The time goes minute, hour, hundredths, second: 47, 21, 50, 48. Then 300 is 0x012C and 900
    // is 0x0384, low bytes first.
    EXPECT_EQ(bytes, (SampleBytes{0x02, 0x2F, 0x15, 0x32, 0x30, 0x2C, 0x01, 0x84, 0x03}));
    EXPECT_EQ(decodeSampleBody(bytes[0], bytes.data() + 1), sample);
}

TEST(Record, SampleRoundTripsExtremeNumbers) {
    const Sample sample{.channel = 3,
                        .time = TimeStamp{.minute = 59, .hour = 23, .hundredths = 99, .second = 59},
                        .average = 65535,
                        .value = 0x6400};
    const SampleBytes bytes = encodeSample(sample);
    EXPECT_EQ(bytes[5], 0xFF);
    EXPECT_EQ(bytes[6], 0xFF);
    EXPECT_EQ(bytes[7], 0x00);
    EXPECT_EQ(bytes[8], 0x64);
    EXPECT_EQ(decodeSampleBody(bytes[0], bytes.data() + 1), sample);
}

TEST(Record, SizeFollowsTheTag) {
    EXPECT_EQ(recordSize(100), 7u);
    // Tags beside 100, such as 99 and 101, take a sample's 9 bytes.
    for (int tag : {0, 1, 2, 3, 4, 99, 101, 255})
        EXPECT_EQ(recordSize(std::uint8_t(tag)), 9u) << tag;
}
