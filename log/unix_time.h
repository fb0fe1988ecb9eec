// The log's local dates and times as Unix time.
//
// The log holds the wall clock of the system's time zone (TZ honoured). Where
// summer time is kept, that clock repeats an hour once a year and skips one:
// - A time that occurs twice (03:00-03:59 on 27.10.2024 in Helsinki) is told
//   apart by the log's order: it takes the earlier of its two readings unless
//   that lies more than ten minutes before the sample before it in the log
//   (of any sensor, listed or not). The first pass through the hour so reads
//   as summer time, and the second, which steps back from 03:59 to 03:00, as
//   standard time, as long as no more than 50 minutes pass between the last
//   sample of the first pass and the first of the second. The ten minutes
//   forgive two copies of the program writing a little out of order.
// - A time that does not exist (03:00-03:59 on 31.3.2024 in Helsinki) maps as
//   mktime maps it: glibc reads it with the offset before the change, so 03:30
//   is 01:30 UTC, the instant that 04:30 summer time also names.
// Only a real date of the years 1 to 9999 with a real time of day has a Unix
// time.
#pragma once

#include "calendar.h"
#include "stamps.h"

#include <array>
#include <cstdint>
#include <optional>

namespace light {

// Hundredths of a second since 1970-01-01 00:00 UTC.
using UnixHundredths = std::int64_t;

// Converts the samples of one log in its order: day() at each day header,
// at() for every sample after the first header, listed or not (the order
// decides the repeated hour, so every reader of the log must feed the same
// samples to get the same instants; only samples of a steady hour may be
// passed over, if follow() is told the last one's instant before the next
// sample goes in).
class UnixTimes {
public:
    void day(const DateStamp& date);

    // Whether the current date is real and the clock does not change in its
    // hour (0 to 23): then each time of that hour reads as one instant
    // whatever came before it, which at() gives on any clock set to the date.
    bool steadyHour(int hour) {
        if (!dateReal_)
            return false;
        Hour& h = hours_[hour];
        if (!h.known)
            h = examine(hour);
        return h.regular;
    }

    // Goes on as if the sample before the next one had been at t: for a
    // reader that passed over samples of steady hours, or walks a part of the
    // log after another.
    void follow(UnixHundredths t) { previous_ = t; }

    // Inline: called out of line, handing the optional back through memory
    // cost more than the conversion (every sample of 1 GiB: 2.5 s against 1.3 s).
    std::optional<UnixHundredths> at(const TimeStamp& time) {
        if (!dateReal_ || !isRealTime(time))
            return std::nullopt;
        Hour& hour = hours_[time.hour];
        if (!hour.known)
            hour = examine(time.hour);
        const std::int64_t seconds =
            hour.regular ? hour.start + time.minute * 60 + time.second : resolve(time);
        const UnixHundredths t = seconds * 100 + time.hundredths;
        previous_ = t;
        return t;
    }

private:
    // An hour of the current date whose wall clock maps to one offset
    // throughout: its samples are its start plus the minutes and seconds.
    struct Hour {
        bool known = false;
        bool regular = false;
        std::int64_t start = 0; // Unix seconds of hh:00:00
    };
    std::int64_t resolve(const TimeStamp& time) const;
    Hour examine(int hour) const;

    DateStamp date_;
    bool dateReal_ = false;
    std::int64_t dayAsUtc_ = 0; // the date's midnight read as if it were UTC, in seconds
    std::array<Hour, 24> hours_{};
    std::optional<UnixHundredths> previous_;
};

} // namespace light
