// The result line, to the character, against the C library's own formatting.
#include "log/result_line.h"

#include "log/hit.h"
#include "log/record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// Gives the text that formatLine is held to. The casts to unsigned match the %u conversions, so a
// negative year wraps: -1 prints as 4294967295. Widths such as %4u are minimums, so larger numbers
// push the rest of the line to the right instead of being cut.
std::string printfLine(const light::Hit& h) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%3u    |  %2u.%2u.%4u   |   %02u:%02u.%02u,%02u   |   %5u    |    %u",
                  unsigned(h.channel), unsigned(h.day), unsigned(h.month), unsigned(h.year),
                  unsigned(h.hour), unsigned(h.minute), unsigned(h.second), unsigned(h.hundredths),
                  unsigned(h.value), unsigned(h.average));
    return line;
}

// Its fields all hold different numbers, so two fields swapped in the line would change the text.
light::Hit roadSample() {
    // Channel 0 read 900 against an average of 300 at 21:47:48,50 on 3.6.2024.
    const light::Sample sample{
        .time = light::TimeStamp{.minute = 47, .hour = 21, .hundredths = 50, .second = 48},
        .average = 300,
        .value = 900};
    return light::makeHit(light::DateStamp{.year = 2024, .day = 3, .month = 6}, sample);
}

TEST(ResultLine, RoadSampleToTheCharacter) {
    // The expected text is written out by hand, so this check does not lean on printfLine. Day and
    // month are padded with a space (" 3. 6."), the time fields with zeros.
    EXPECT_EQ(light::formatLine(roadSample()),
              "  0    |   3. 6.2024   |   21:47.48,50   |     900    |    300");
}

TEST(ResultLine, WritesTheLineAndItsEndIntoTheBuffer) {
    // kMaxLineLength counts characters only; the extra byte holds the terminating NUL.
    char line[light::kMaxLineLength + 1];
    // Without this fill, a zero already in the buffer could stand in for a terminator that
    // formatLine failed to write.
    std::memset(line, 'x', sizeof line);
    const std::size_t length = light::formatLine(roadSample(), line);
    EXPECT_EQ(length, std::strlen(line));
    EXPECT_EQ(std::string(line, length), light::formatLine(roadSample()));
}

TEST(ResultLine, MatchesPrintfForEveryFieldValue) {
    // These values lie where the number of digits changes, such as 9 to 10 and 99 to 100, and at
    // the ends of each type's range.
    const std::uint8_t byteEdges[] = {0, 1, 9, 10, 11, 99, 100, 101, 199, 200, 254, 255};
    const std::int32_t yearEdges[] = {0,          1,       9,    10,    99,     100,
                                      999,        1000,    2024, 9999,  10000,  99999,
                                      1000000000, INT_MAX, -1,   -2024, INT_MIN};
    const std::uint16_t wordEdges[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 25700, 65535};
    // The fixed seed makes each run draw the same records, so a failure can be repeated.
    std::mt19937 random(1);
    // Two draws in three take any byte; the third picks an edge, which plain random draws would
    // hit less often.
    const auto byte = [&] {
        return random() % 3 ? static_cast<std::uint8_t>(random())
                            : byteEdges[random() % std::size(byteEdges)];
    };
    const auto word = [&] {
        return random() % 3 ? static_cast<std::uint16_t>(random())
                            : wordEdges[random() % std::size(wordEdges)];
    };
    // A third each: an edge, a year from 0 to 11999, and any 32-bit pattern, about half of them
    // negative. The casts keep one return type for the lambda.
    const auto year = [&] {
        switch (random() % 3) {
        case 0:
            return yearEdges[random() % std::size(yearEdges)];
        case 1:
            return static_cast<std::int32_t>(random() % 12000);
        default:
            return static_cast<std::int32_t>(random());
        }
    };
    char line[light::kMaxLineLength + 1];
    for (int i = 0; i < 300000; ++i) {
        // Braced initializers run from left to right, so the draws reach the fields in a fixed
        // order and the seed settles the whole record.
        light::Hit h{.year = year(),
                     .day = byte(),
                     .month = byte(),
                     .channel = byte(),
                     .minute = byte(),
                     .hour = byte(),
                     .hundredths = byte(),
                     .second = byte(),
                     .average = word(),
                     .value = word()};
        const std::size_t length = light::formatLine(h, line);
        ASSERT_EQ(std::string(line, length), printfLine(h));
    }
    // Every value of every byte field, with the others at both extremes.
    const struct {
        // A pointer to member lets one loop below drive each of the seven byte fields in turn.
        std::uint8_t light::Hit::*field; // takes every value
        std::int32_t year;
        std::uint16_t average, value;
    } rows[] = {
        {&light::Hit::day, INT_MIN, 65535, 0},   {&light::Hit::month, 0, 0, 65535},
        {&light::Hit::channel, -1, 9, 10},       {&light::Hit::minute, 9999, 100, 99},
        {&light::Hit::hour, 1000, 65535, 65535}, {&light::Hit::hundredths, 999, 0, 0},
        {&light::Hit::second, 10000, 1, 1},
    };
    for (const auto& row : rows) {
        // 0 has one digit and 255 has three, so the swept field meets both narrow and wide
        // neighbours.
        for (const std::uint8_t other : {std::uint8_t(0), std::uint8_t(255)}) {
            light::Hit h{.year = row.year,
                         .day = other,
                         .month = other,
                         .channel = other,
                         .minute = other,
                         .hour = other,
                         .hundredths = other,
                         .second = other,
                         .average = row.average,
                         .value = row.value};
            // An int counter, because a std::uint8_t would wrap from 255 to 0 and the loop would
            // not end.
            for (int v = 0; v < 256; ++v) {
                h.*row.field = static_cast<std::uint8_t>(v);
                ASSERT_EQ(light::formatLine(h), printfLine(h));
            }
        }
    }
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const auto w = static_cast<std::uint16_t>(v);
        // One word goes into both fields because they are laid out differently: 7 comes out as "
        // 7" for the value, but as a bare "7" for the average.
        const light::Hit h{.year = 2024, .day = 1, .month = 1, .average = w, .value = w};
        ASSERT_EQ(light::formatLine(h), printfLine(h));
    }
}

// One maker for many lines keeps the text of the last date, hour and minute:
// runs of lines that share them, and lines that leave the usual layout, must
// come out as printf makes each.
TEST(ResultLine, ManyLinesInARowMatchPrintf) {
    std::mt19937 random(3);
    // Against the first entry, the second changes only the day, the fifth only the minute and the
    // last only the hour, so text kept wrongly for any one of them shows. The year -1, day 100 and
    // hour 200 are wider than their columns.
    const light::Hit dates[] = {{.year = 2024, .day = 3, .month = 6, .minute = 47, .hour = 21},
                                {.year = 2024, .day = 4, .month = 6, .minute = 47, .hour = 21},
                                {.year = 999, .day = 31, .month = 12},
                                {.year = -1, .day = 100, .month = 13, .minute = 59, .hour = 23},
                                {.year = 2024, .day = 3, .month = 6, .minute = 48, .hour = 21},
                                {.year = 2024, .day = 3, .month = 6, .minute = 47, .hour = 200}};
    // Declared outside the loop, since what it carries from one line to the next is what is being
    // tested.
    light::ResultLines lines;
    char line[light::kMaxLineLength + 1];
    light::Hit h = dates[0];
    for (int i = 0; i < 200000; ++i) {
        // About one line in fifty draws a new date and time, which leaves runs long enough for
        // kept text to be reused.
        if (random() % 50 == 0) {
            const light::Hit& d = dates[random() % std::size(dates)];
            h.year = d.year, h.day = d.day, h.month = d.month, h.hour = d.hour, h.minute = d.minute;
        }
        // Mostly channels 0 to 3, with any byte about once in eight draws, so the width changes
        // within a run too.
        h.channel = static_cast<std::uint8_t>(random() % 8 ? random() % 4 : random());
        h.second = static_cast<std::uint8_t>(random() % 16 ? random() % 60 : random());
        h.hundredths = static_cast<std::uint8_t>(random() % 16 ? random() % 100 : random());
        h.value = static_cast<std::uint16_t>(random() >> (random() % 16));
        h.average = static_cast<std::uint16_t>(random() >> (random() % 16));
        const std::size_t length = lines.format(h, line);
        ASSERT_EQ(std::string(line, length), printfLine(h)) << i;
        // The buffer still holds the previous line, so a shorter line without its own terminator
        // would run on into old characters.
        ASSERT_EQ(line[length], '\0');
    }
}

TEST(ResultLine, LongestLineFits) {
    // Each field is at its widest. INT_MIN prints as 2147483648, ten digits, as many as any 32-bit
    // number can have, and the whole line comes to 76 characters.
    const light::Hit widest{.year = INT_MIN,
                            .day = 255,
                            .month = 255,
                            .channel = 255,
                            .minute = 255,
                            .hour = 255,
                            .hundredths = 255,
                            .second = 255,
                            .average = 65535,
                            .value = 65535};
    EXPECT_LE(light::formatLine(widest).size(), light::kMaxLineLength);
}

} // namespace
