/*
 * Chooses where the ticks of a plot's axes go and writes their labels, along with the plot
 * window's title. timeTicks() takes the finest step that stepFor() finds to fit, then walks from
 * the first round moment inside the range to its end, by clock, day, month or year. Ticks stand on
 * calendar boundaries rather than at distances from the start, so they keep their places when the
 * range moves.
 */
#include "plot/axis_labels.h"

#include <array>
#include <cstdio>

namespace light::plot {

namespace {

enum class Unit { moment, day, week, month, year };

struct Step {
    Unit unit;
    std::int64_t count; // of hundredths for Unit::moment, else of the unit
};

// A rough length of a step, to tell how many ticks it makes.
double lengthOf(const Step& step) {
    switch (step.unit) {
    case Unit::moment:
        return static_cast<double>(step.count);
    case Unit::day:
        return static_cast<double>(step.count * kDay);
    case Unit::week:
        return static_cast<double>(7 * kDay);
    case Unit::month:
        return static_cast<double>(step.count) * 30.44 * kDay;
    case Unit::year:
        return static_cast<double>(step.count) * 365.2425 * kDay;
    }
    return 0;
}

// span in hundredths, as a double: the earliest and the latest date a header
// can hold lie further apart than a signed difference of moments holds.
Step stepFor(double span, int maxTicks) {
    // Ordered from short to long, because the search takes the first step that fits.
    static const std::array<Step, 27> kSteps = {{
        {Unit::moment, kSecond},
        {Unit::moment, 2 * kSecond},
        {Unit::moment, 5 * kSecond},
        {Unit::moment, 10 * kSecond},
        {Unit::moment, 15 * kSecond},
        {Unit::moment, 30 * kSecond},
        {Unit::moment, kMinute},
        {Unit::moment, 2 * kMinute},
        {Unit::moment, 5 * kMinute},
        {Unit::moment, 10 * kMinute},
        {Unit::moment, 15 * kMinute},
        {Unit::moment, 30 * kMinute},
        {Unit::moment, kHour},
        {Unit::moment, 2 * kHour},
        {Unit::moment, 3 * kHour},
        {Unit::moment, 6 * kHour},
        {Unit::moment, 12 * kHour},
        {Unit::day, 1},
        {Unit::day, 2},
        {Unit::week, 1},
        {Unit::month, 1},
        {Unit::month, 2},
        {Unit::month, 3},
        {Unit::month, 6},
        {Unit::year, 1},
        {Unit::year, 2},
        {Unit::year, 5},
    }};
    for (const Step& step : kSteps) {
        // This bounds the intervals, so a range with both ends on a tick gets one tick more: 24
        // hours with maxTicks 8 rejects 2 hours (12 intervals), takes 3 hours (8), and midnight to
        // midnight then gives 9 ticks.
        if (span / lengthOf(step) <= maxTicks)
            return step;
    }
    // Decades and beyond: 10, 20, 50, 100, 200, 500, ... years.
    for (std::int64_t power = 10;; power *= 10) {
        for (const std::int64_t m : {1, 2, 5}) {
            if (span / lengthOf({Unit::year, m * power}) <= maxTicks)
                return {Unit::year, m * power};
        }
    }
}

// Patterns may use fewer than three numbers; printf ignores the rest.
std::string format(const char* pattern, long long a, long long b = 0, long long c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string dayMonth(const CivilDate& d) {
    return format("%lld.%lld.", d.day, d.month);
}

std::string fullDate(const CivilDate& d) {
    return format("%lld.%lld.%lld", d.day, d.month, static_cast<long long>(d.year));
}

// The remainder for a positive b, never negative, where % follows the sign of a: floorMod(-3, 7)
// is 4. Dates before 1970 have negative day numbers and need this.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace

std::vector<TimeTick> timeTicks(Moment start, Moment end, int maxTicks) {
    std::vector<TimeTick> ticks;
    // At least 1, because no step would fit a positive span with 0 and the search through the
    // decades would not end.
    const Step step =
        stepFor(static_cast<double>(end) - static_cast<double>(start), maxTicks < 1 ? 1 : maxTicks);
    std::int64_t lastContext = INT64_MIN; // the day or the year last given as context
    const auto add = [&](Moment at, std::string label, std::int64_t contextKey,
                         std::string context) {
        // The context is kept only where it changes, so a day or year is written once, at its
        // first tick.
        if (contextKey == lastContext)
            context.clear();
        lastContext = contextKey;
        ticks.push_back({at, std::move(label), std::move(context)});
    };

    if (step.unit == Unit::moment) {
        // Rounds start up to a multiple of the step: 12:07 with 5 minutes gives 12:05, and the
        // remainder adds one step, 12:10. Every clock step in the table divides a day, so the
        // multiples fall on the same times each day.
        const Moment first =
            (floorDiv(start, step.count) + (floorMod(start, step.count) != 0)) * step.count;
        for (Moment at = first; at <= end; at += step.count) {
            const std::int64_t day = floorDiv(at, kDay);
            const Moment within = at - day * kDay;
            const long long h = within / kHour, m = within / kMinute % 60,
                            s = within / kSecond % 60;
            add(at,
                step.count < kMinute ? format("%lld:%02lld:%02lld", h, m, s)
                                     : format("%lld:%02lld", h, m),
                day, fullDate(civilFromDays(day)));
        }
        return ticks;
    }
    // The first midnight at or after start, so that no tick falls before the range.
    const std::int64_t firstDay = floorDiv(start, kDay) + (floorMod(start, kDay) != 0);
    const std::int64_t lastDay = floorDiv(end, kDay);
    if (step.unit == Unit::day || step.unit == Unit::week) {
        for (std::int64_t day = firstDay; day <= lastDay; ++day) {
            // 5.1.1970, day 4, was a Monday.
            const bool round = step.unit == Unit::week ? floorMod(day - 4, 7) == 0
                                                       : floorMod(day, step.count) == 0;
            if (!round)
                continue;
            const CivilDate date = civilFromDays(day);
            add(day * kDay, dayMonth(date), date.year, std::to_string(date.year));
        }
        return ticks;
    }
    const CivilDate from = civilFromDays(firstDay);
    if (step.unit == Unit::month) {
        std::int64_t year = from.year;
        unsigned month = from.month;
        // A first day after the 1st moves on to the next month: from 15.12.2023, month becomes 13
        // and wraps to 1.2024.
        if (from.day != 1 && ++month > 12)
            month = 1, ++year;
        // The month is advanced before the year looks at it, so the year grows exactly when
        // December turns into January.
        for (;; month = month == 12 ? 1 : month + 1, year += month == 1) {
            const std::int64_t day = daysFromCivil(year, month, 1);
            if (day > lastDay)
                break;
            // Steps of 1, 2, 3 and 6 months divide the year, so the same months return each year;
            // 3 gives January, April, July and October.
            if ((month - 1) % step.count == 0)
                add(day * kDay, dayMonth({year, month, 1}), year, std::to_string(year));
        }
        return ticks;
    }
    std::int64_t year = from.year + (from.month != 1 || from.day != 1);
    // Rounds up to a multiple of the step: for 2023 and 5, floorMod(-2023, 5) is 2, which gives
    // 2025.
    year += floorMod(-year, step.count);
    for (; daysFromCivil(year, 1, 1) <= lastDay; year += step.count)
        add(daysFromCivil(year, 1, 1) * kDay, std::to_string(year), year, "");
    return ticks;
}

std::vector<int> percentTicks(int plotHeight) {
    if (plotHeight < 150)
        return {0, 50, 100};
    return {0, 20, 40, 60, 80, 100};
}

std::string percentLabel(int percent) {
    return std::to_string(percent) + " %";
}

// The dates come from first and last, but the clock times from the search window's own fields, so
// they need not be the times of those two moments.
std::string windowTitle(const SearchWindow& w, Moment first, Moment last) {
    const CivilDate from = civilFromDays(floorDiv(first, kDay));
    const CivilDate to = civilFromDays(floorDiv(last, kDay));
    char text[200];
    std::snprintf(text, sizeof text, "Käyrät %u.%u.%lld–%u.%u.%lld, klo %d:%02d:%02d–%d:%02d:%02d",
                  from.day, from.month, static_cast<long long>(from.year), to.day, to.month,
                  static_cast<long long>(to.year), w.startHour, w.startMin, w.startSec, w.endHour,
                  w.endMin, w.endSec);
    return text;
}

} // namespace light::plot
