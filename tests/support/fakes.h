// The clock and the joysticks of the windows' tests and benchmarks: both
// answer what the test sets, and nothing else.
#pragma once

#include "log/stamps.h"
#include "platform/clock.h"
#include "platform/joystick.h"

#include <array>
#include <cstdint>
#include <functional>

namespace support {

// Stands at the time and date it is set to, 12:30 on 15.6.2024 unless told
// otherwise, until moved.
class FakeClock : public light::Clock {
public:
    FakeClock() = default;
    explicit FakeClock(const light::DateStamp& today) : date(today) {}

    light::TimeStamp time{.minute = 30, .hour = 12};
    light::DateStamp date{.year = 2024, .day = 15, .month = 6};
    // Every read of the time moves it on by a hundredth, so that a tick that
    // read the clock twice for its records would show.
    bool movesOnRead = false;

    light::TimeStamp timeOfDay() override {
        const light::TimeStamp now = time;
        if (movesOnRead)
            advance(1);
        return now;
    }
    light::DateStamp today() override { return date; }

    // Moves the time on, carrying into seconds, minutes and hours; midnight
    // wraps to 0:00 and leaves the date as it is.
    void advance(unsigned hundredths) {
        unsigned long long t =
            ((time.hour * 60ull + time.minute) * 60 + time.second) * 100 + time.hundredths;
        t = (t + hundredths) % (24ull * 60 * 60 * 100);
        time.hundredths = static_cast<std::uint8_t>(t % 100);
        time.second = static_cast<std::uint8_t>(t / 100 % 60);
        time.minute = static_cast<std::uint8_t>(t / 6000 % 60);
        time.hour = static_cast<std::uint8_t>(t / 360000);
    }
};

// Two joysticks, each answering with the result code and the record set for
// it. The record is filled in on failure too: the window must not use it then.
class FakeJoysticks : public light::JoystickSource {
public:
    FakeJoysticks() = default;
    // Both joysticks answer with code, for instance JOYERR_UNPLUGGED.
    explicit FakeJoysticks(unsigned everyCode) : code{everyCode, everyCode} {}

    std::array<unsigned, 2> code{light::JOYERR_NOERROR, light::JOYERR_NOERROR};
    std::array<light::JOYINFO, 2> info{};
    // Called with the joystick's id before it answers, so that a test can
    // change the world between the two joysticks of one tick.
    std::function<void(unsigned id)> onAsk;

    unsigned joyGetPos(unsigned id, light::JOYINFO* out) override {
        if (onAsk)
            onAsk(id);
        *out = info[id];
        return code[id];
    }
    // Both axes of both joysticks read reading.
    void setAll(std::uint32_t reading) {
        for (light::JOYINFO& i : info)
            i.wXpos = i.wYpos = reading;
    }
};

} // namespace support
